pragma Singleton
import QtQuick

// The ZR skin's tokens in the roles the shared components read.
SkinTheme {
    page: ZRTheme.bg
    surface: ZRTheme.surface
    raised: ZRTheme.raised
    outline: ZRTheme.border
    text: ZRTheme.text
    strongText: ZRTheme.text
    secondaryText: ZRTheme.textSecondary
    accent: ZRTheme.accent
    success: ZRTheme.success
    caution: ZRTheme.warning
    danger: ZRTheme.error
    warning: ZRTheme.warning
    actionStart: ZRTheme.primary
    actionMiddle: Qt.rgba((ZRTheme.primary.r + ZRTheme.primaryEnd.r) / 2, (ZRTheme.primary.g + ZRTheme.primaryEnd.g) / 2,
                          (ZRTheme.primary.b + ZRTheme.primaryEnd.b) / 2, 1)
    actionEnd: ZRTheme.primaryEnd
    onAction: ZRTheme.text
    sheetPadding: 20
}
