#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QQmlPropertyMap>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <memory>

#include "ui/common/PageCatalog.h"
#include "ui/common/PageModel.h"

namespace tabloom {

// How every view reaches its page model: `PageModel { name: "..." }` in QML
// makes the named plain C++ model once the element is complete; `values`
// mirrors the model's snapshot after each change and act() hands a tap or
// an edit to it. The model lives as long as the element; a later change of
// `arguments` reaches it through PageModel::updateArguments.
class PageModelAdapter : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_NAMED_ELEMENT(PageModel)
    Q_PROPERTY(QString name MEMBER name_)
    Q_PROPERTY(QVariantMap arguments READ arguments WRITE setArguments NOTIFY argumentsChanged)
    Q_PROPERTY(tabloom::PageModelAdapter* starter MEMBER starter_)
    Q_PROPERTY(QQmlPropertyMap* values READ values CONSTANT)

public:
    explicit PageModelAdapter(QObject* parent = nullptr);
    ~PageModelAdapter() override;

    QQmlPropertyMap* values() { return &values_; }
    QVariantMap arguments() const { return arguments_; }
    void setArguments(const QVariantMap& arguments);
    Q_INVOKABLE void act(const QString& action, const QVariantList& arguments = {});

    void classBegin() override {}
    void componentComplete() override;

    // What every page gets: the session model, the root's hooks and the
    // capture process's launcher shared by every picker.
    static void setShared(PageEnvironment shared);

signals:
    void argumentsChanged();

private:
    void ensureModel();
    void refresh();
    void put(const QString& name, const QVariant& value);

    QString name_;
    QVariantMap arguments_;
    PageModelAdapter* starter_ = nullptr;
    QQmlPropertyMap values_;
    std::shared_ptr<PageModel> model_;
    bool made_ = false;
};

}  // namespace tabloom
