import QtQuick
import QtQuick.Layouts
import Tabloom

// The home and game pages' warnings, one banner per entry of the page's
// lists; nothing at all when nothing is wrong.
Repeater {
    id: banners
    required property var page
    model: page.values.bannerTitles ?? []
    Banner {
        required property int index
        objectName: "statusBanner" + index
        symbol: banners.page.values.bannerSymbols[index] ?? ""
        tone: (banners.page.values.bannerTones[index] ?? "") === "bad" ? Theme.bad : Theme.amber
        title: banners.page.values.bannerTitles[index] ?? ""
        detail: banners.page.values.bannerDetails[index] ?? ""
    }
}
