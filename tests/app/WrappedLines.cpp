#include "app/WrappedLines.h"

#include <QFont>
#include <QQuickItem>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>

namespace tabloom::test {

QString plainText(QString text) { return text.remove(QChar(0x2060)).replace(QChar(0x00A0), QChar(' ')); }

std::vector<TextLine> wrappedLines(const QQuickItem* item) {
    const QString text = item->property("text").toString();
    QTextLayout layout(text, item->property("font").value<QFont>());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setUseDesignMetrics(true);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) line.setLineWidth(item->width());
    layout.endLayout();
    std::vector<TextLine> lines;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        lines.push_back({plainText(text.mid(line.textStart(), line.textLength())), line.naturalTextWidth()});
    }
    return lines;
}

QStringList splitWords(const std::vector<TextLine>& lines, const QStringList& words) {
    QStringList faults;
    QString whole;
    for (const TextLine& line : lines) whole += line.text;
    for (const TextLine& line : lines) {
        QString letters = line.text.trimmed();
        while (!letters.isEmpty() && letters.back().isPunct()) letters.chop(1);
        if (letters.size() == 1 && letters[0].script() == QChar::Script_Han) faults << "a lone \"" + letters + "\" on a line";
    }
    for (const QString& word : words) {
        if (!whole.contains(word)) continue;
        const bool kept = std::any_of(lines.begin(), lines.end(), [&](const TextLine& l) { return l.text.contains(word); });
        if (!kept) faults << "\"" + word + "\" split over two lines";
    }
    return faults;
}

}  // namespace tabloom::test
