import QtQuick
import QtQuick.Layouts
import Tabloom

// Missing server, gateway guidance, failed receiver: each banner becomes a
// child of the container this is placed in, so an absent one leaves no gap.
Repeater {
    id: banners
    objectName: "zrStatusBanners"

    property PageModel page: PageModel {
        name: "ZRRunStatusPage"
    }
    model: page.values.bannerTitles ?? []
    delegate: ZRBanner {
        required property int index
        required property string modelData
        Layout.fillWidth: true
        tone: (banners.page.values.bannerTones ?? [])[index] ?? "neutral"
        symbol: (banners.page.values.bannerSymbols ?? [])[index] ?? ""
        title: modelData
        detail: (banners.page.values.bannerDetails ?? [])[index] ?? ""
    }
}
