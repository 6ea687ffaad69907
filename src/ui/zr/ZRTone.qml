pragma Singleton
import QtQuick

// The colour and default symbol of each status tone, by the tone's name.
QtObject {
    function color(tone) {
        switch (tone) {
        case "info": return ZRTheme.accent
        case "success": return ZRTheme.success
        case "warning": return ZRTheme.warning
        case "error": return ZRTheme.error
        default: return ZRTheme.textSecondary
        }
    }
    function symbol(tone) {
        switch (tone) {
        case "info": return "arrow.triangle.2.circlepath"
        case "success": return "checkmark"
        case "warning": return "exclamationmark.triangle"
        case "error": return "xmark"
        default: return "circle.dashed"
        }
    }
}
