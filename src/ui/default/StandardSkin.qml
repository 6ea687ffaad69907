pragma Singleton
import QtQuick

// The default skin's tokens in the roles the shared components read; the QV
// skin draws with the same tokens.
SkinTheme {
    page: Theme.bg
    surface: Theme.card
    raised: Theme.felt
    outline: Theme.border
    text: Theme.text
    strongText: "white"
    secondaryText: Theme.dim
    accent: Theme.accent
    success: Theme.ok
    caution: Theme.busy
    danger: Theme.bad
    warning: Theme.amber
    actionStart: Theme.goldLight
    actionMiddle: Theme.accent
    actionEnd: Theme.goldDark
    onAction: Theme.bg
}
