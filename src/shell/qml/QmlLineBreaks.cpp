/*
 * QML singleton passing text through LineBreaks::wrapped via std::string conversion.
 */
#include "QmlLineBreaks.h"

#include "ui/common/LineBreaks.h"

namespace tabloom {

QString QmlLineBreaks::wrapped(const QString& text) const {
    return QString::fromStdString(LineBreaks::wrapped(text.toStdString()));
}

}  // namespace tabloom
