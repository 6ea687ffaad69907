import QtQuick
import Tabloom

// The picker the record buttons press: in the window, but neither visible
// nor touchable; gone once the starter needs a manual tap.
Loader {
    id: hidden
    objectName: "broadcastHiddenPicker"
    required property PageModel starter
    width: 1
    height: 1
    opacity: 0.01
    enabled: false
    active: !(starter.values.needsManualTap ?? false)
    sourceComponent: BroadcastPickerView {
        starter: hidden.starter
    }
}
