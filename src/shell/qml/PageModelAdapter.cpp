#include "shell/qml/PageModelAdapter.h"

#include <QStringList>
#include <QtDebug>

#include "platform/BroadcastLauncher.h"
#include "ui/common/BroadcastStarter.h"
#include "ui/common/PageCatalog.h"

namespace tabloom {
namespace {

std::shared_ptr<plat::BroadcastLauncher>& sharedLauncher() {
    static std::shared_ptr<plat::BroadcastLauncher> launcher;
    return launcher;
}

std::shared_ptr<AppModel>& sharedModel() {
    static std::shared_ptr<AppModel> model;
    return model;
}

QVariant toVariant(const ViewValue& value) {
    return std::visit(
        [](const auto& v) -> QVariant {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return {};
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return QVariant::fromValue<qint64>(v);
            } else if constexpr (std::is_same_v<T, std::string>) {
                return QString::fromStdString(v);
            } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
                QStringList list;
                for (const auto& item : v) list.append(QString::fromStdString(item));
                return list;
            } else {
                return v;
            }
        },
        value);
}

ViewValue fromVariant(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::Bool: return value.toBool();
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong: return static_cast<std::int64_t>(value.toLongLong());
        case QMetaType::Double:
        case QMetaType::Float: return value.toDouble();
        case QMetaType::QString: return value.toString().toStdString();
        case QMetaType::QStringList: {
            std::vector<std::string> items;
            for (const QString& item : value.toStringList()) items.push_back(item.toStdString());
            return items;
        }
        default: return std::monostate{};
    }
}

}  // namespace

PageModelAdapter::PageModelAdapter(QObject* parent) : QObject(parent) {}

PageModelAdapter::~PageModelAdapter() {
    // Others may hold the model on (a starter shared with pickers).
    if (model_) model_->setOnChange(nullptr);
}

void PageModelAdapter::setLauncher(std::shared_ptr<plat::BroadcastLauncher> launcher) {
    sharedLauncher() = std::move(launcher);
}

void PageModelAdapter::setModel(std::shared_ptr<AppModel> model) { sharedModel() = std::move(model); }

void PageModelAdapter::componentComplete() { ensureModel(); }

void PageModelAdapter::ensureModel() {
    if (model_ || made_) return;
    made_ = true;
    PageEnvironment environment;
    environment.launcher = sharedLauncher();
    environment.model = sharedModel();
    // Elements complete in no fixed order: the starter may not have made its model yet.
    if (starter_) {
        starter_->ensureModel();
        environment.starter = std::dynamic_pointer_cast<BroadcastStarter>(starter_->model_);
    }
    for (auto it = arguments_.cbegin(); it != arguments_.cend(); ++it)
        environment.arguments[it.key().toStdString()] = fromVariant(it.value());
    model_ = makePageModel(name_.toStdString(), environment);
    if (!model_) {
        qWarning() << "no page model named" << name_;
        return;
    }
    model_->setOnChange([this] { refresh(); });
    refresh();
}

void PageModelAdapter::act(const QString& action, const QVariantList& arguments) {
    if (!model_) return;
    std::vector<ViewValue> values;
    for (const QVariant& argument : arguments) values.push_back(fromVariant(argument));
    model_->perform(action.toStdString(), values);
}

void PageModelAdapter::refresh() {
    const ViewState state = model_->snapshot();
    for (const auto& [key, value] : state) {
        const QString name = QString::fromStdString(key);
        const QVariant converted = toVariant(value);
        if (values_.value(name) != converted || !values_.contains(name)) values_.insert(name, converted);
    }
    for (const QString& name : values_.keys()) {
        if (!state.count(name.toStdString())) values_.insert(name, QVariant());
    }
}

}  // namespace tabloom
