#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QQmlPropertyMap>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <memory>

#include "ui/common/PageModel.h"

namespace tabloom {

namespace plat {
class BroadcastLauncher;
}
class AppModel;

// How every view reaches its page model: `PageModel { name: "..." }` in QML
// makes the named plain C++ model once the element is complete; `values`
// mirrors the model's snapshot after each change and act() hands a tap or
// an edit to it. The model lives as long as the element.
class PageModelAdapter : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_NAMED_ELEMENT(PageModel)
    Q_PROPERTY(QString name MEMBER name_)
    Q_PROPERTY(QVariantMap arguments MEMBER arguments_)
    Q_PROPERTY(tabloom::PageModelAdapter* starter MEMBER starter_)
    Q_PROPERTY(QQmlPropertyMap* values READ values CONSTANT)

public:
    explicit PageModelAdapter(QObject* parent = nullptr);
    ~PageModelAdapter() override;

    QQmlPropertyMap* values() { return &values_; }
    Q_INVOKABLE void act(const QString& action, const QVariantList& arguments = {});

    void classBegin() override {}
    void componentComplete() override;

    // The capture process's launcher, shared by every picker.
    static void setLauncher(std::shared_ptr<plat::BroadcastLauncher> launcher);
    // The process's session model, handed to every page that reads it.
    static void setModel(std::shared_ptr<AppModel> model);

private:
    void ensureModel();
    void refresh();

    QString name_;
    QVariantMap arguments_;
    PageModelAdapter* starter_ = nullptr;
    QQmlPropertyMap values_;
    std::shared_ptr<PageModel> model_;
    bool made_ = false;
};

}  // namespace tabloom
