#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tabloom {

// A value a view shows: plain data only, so page models stay free of Qt.
using ViewValue = std::variant<std::monostate, bool, std::int64_t, double, std::string, std::vector<std::string>>;
// Everything a view reads of its page, by name.
using ViewState = std::map<std::string, ViewValue>;

// A whole number handed by a view, which may send it as a double.
std::optional<std::int64_t> integerValue(const ViewValue& value);
// Argument `index` of a view's action as a whole number; none when absent or not one.
std::optional<std::int64_t> integerArgument(const std::vector<ViewValue>& arguments, std::size_t index);
// The first argument of a view's action as text; empty when it is not text.
std::string textArgument(const std::vector<ViewValue>& arguments);
// The value `name` of a view's arguments as text; empty when absent or not text.
std::string textNamed(const ViewState& values, const std::string& name);

// A page model turns the session's values and the page's own state into what
// its view shows, and the view's taps into calls. The shell mirrors
// snapshot() into the view's property map after every change and routes the
// view's act(name, arguments) to perform().
class PageModel {
public:
    virtual ~PageModel() = default;

    virtual ViewState snapshot() const = 0;
    // A tap or an edit of the view; names a page does not know do nothing.
    virtual void perform(const std::string& action, const std::vector<ViewValue>& arguments);
    // The view's arguments changed after the page was made: a page that
    // shows them takes the new ones and keeps the rest of its state.
    virtual void updateArguments(const ViewState& arguments);

    // Called on the main queue whenever snapshot() may have changed.
    void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

protected:
    void notifyChanged() const;

private:
    std::function<void()> onChange_;
};

}  // namespace tabloom
