/*
 * Bridges a QML `PageModel` element to a plain C++ page model. On completion, ensureModel builds
 * the named model from a copy of the process-wide environment plus the element's arguments, and,
 * when a starter element is set, that element's BroadcastStarter. After each change the model
 * reports, refresh copies its snapshot into the `values` property map. act() and later argument
 * changes pass the other way, converted between QVariant and ViewValue by the helpers here.
 */
#include "shell/qml/PageModelAdapter.h"

#include <QStringList>
#include <QtDebug>

#include "ui/common/BroadcastStarter.h"

namespace tabloom {
namespace {

// Function-local static, so there is one environment per process. setShared overwrites it, but
// each adapter copies it when its model is made, so a later setShared does not reach models
// already built.
PageEnvironment& sharedEnvironment() {
    static PageEnvironment shared;
    return shared;
}

// Maps each ViewValue alternative to its QML form: monostate becomes an invalid QVariant, int64
// becomes qint64, string becomes QString, a string vector becomes QStringList, and any remaining
// alternative goes straight into a QVariant.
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

// The inverse direction: every integer type is read through toLongLong, both floating types become
// double, and any other type (null, maps, variant lists) becomes monostate.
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

ViewState toViewState(const QVariantMap& map) {
    ViewState state;
    for (auto it = map.cbegin(); it != map.cend(); ++it) state[it.key().toStdString()] = fromVariant(it.value());
    return state;
}

}  // namespace

PageModelAdapter::PageModelAdapter(QObject* parent) : QObject(parent) {}

PageModelAdapter::~PageModelAdapter() {
    // Others may hold the model on (a starter shared with pickers).
    if (model_) model_->setOnChange(nullptr);
}

// Replaces the whole environment; call it before elements complete for pages to see it.
void PageModelAdapter::setShared(PageEnvironment shared) { sharedEnvironment() = std::move(shared); }

void PageModelAdapter::componentComplete() { ensureModel(); }

// made_ keeps a name that found no model from warning and retrying on every call. It also covers
// the reentry from another adapter's starter link: if a picker completes first, it makes the
// starter's model here, and the starter's own componentComplete later returns at once.
void PageModelAdapter::ensureModel() {
    if (model_ || made_) return;
    made_ = true;
    PageEnvironment environment = sharedEnvironment();
    // Elements complete in no fixed order: the starter may not have made its model yet.
    if (starter_) {
        starter_->ensureModel();
        // Null when the starter element has no model or its model is not a BroadcastStarter.
        environment.starter = std::dynamic_pointer_cast<BroadcastStarter>(starter_->model_);
    }
    environment.arguments = toViewState(arguments_);
    model_ = makePageModel(name_.toStdString(), environment);
    if (!model_) {
        qWarning() << "no page model named" << name_;
        return;
    }
    // Captures the raw adapter, which is why the destructor clears this callback while others may
    // still hold the model.
    model_->setOnChange([this] { refresh(); });
    // Fills `values` once, before any change is reported.
    refresh();
}

void PageModelAdapter::setArguments(const QVariantMap& arguments) {
    // An equal map neither emits nor reaches the model.
    if (arguments == arguments_) return;
    arguments_ = arguments;
    emit argumentsChanged();
    // Before completion the model is made from them; afterwards it keeps its own state.
    if (!model_) return;
    model_->updateArguments(toViewState(arguments_));
    refresh();
}

// Dropped without a model (before completion or for an unknown name); arguments QML cannot map
// become monostate.
void PageModelAdapter::act(const QString& action, const QVariantList& arguments) {
    if (!model_) return;
    std::vector<ViewValue> values;
    for (const QVariant& argument : arguments) values.push_back(fromVariant(argument));
    model_->perform(action.toStdString(), values);
}

// Only runs once model_ is set. The second pass sets each key the snapshot no longer has to an
// invalid QVariant; keys are never removed from the map, so bindings to them keep resolving.
void PageModelAdapter::refresh() {
    const ViewState state = model_->snapshot();
    for (const auto& [key, value] : state) put(QString::fromStdString(key), toVariant(value));
    for (const QString& name : values_.keys()) {
        if (!state.count(name.toStdString())) put(name, QVariant());
    }
}

// Skips unchanged values, so a refresh signals only keys that moved; for example, a snapshot
// repeating "trigger" = 3 emits nothing for it.
void PageModelAdapter::put(const QString& name, const QVariant& value) {
    if (values_.contains(name) && values_.value(name) == value) return;
    values_.insert(name, value);
    // insert() from C++ notifies bindings only; handlers of valueChanged hear it from here.
    emit values_.valueChanged(name, value);
}

}  // namespace tabloom
