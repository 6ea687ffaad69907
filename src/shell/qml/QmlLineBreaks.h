#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace tabloom {

// The views' way to the line-break rule: every wrapping text draws
// `LineBreaks.wrapped(text)`, so that names, counts and words never part
// across lines. The text read, copied or compared stays the plain one.
class QmlLineBreaks : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(LineBreaks)
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE QString wrapped(const QString& text) const;
};

}  // namespace tabloom
