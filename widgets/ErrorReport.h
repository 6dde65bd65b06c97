#pragma once
// The application's error report: a message box titled "Tolvaran 3.0d" with a stop icon, one
// OK button and the error's text followed by "." (a refused choice, ChoiceRefused, with a
// warning icon instead). Every event handler hands its errors here; no exception may cross Qt's
// event or signal code.

#include <exception>
#include <utility>

namespace tolvaran {

void ShowErrorReport(const std::exception& error);
void ShowErrorReport(); // an error of unknown kind

// Wraps a handler so that whatever it throws ends in the error report at its own boundary.
template <class F> auto Guarded(F handler) {
    return [handler = std::move(handler)](auto&&... args) {
        try {
            handler(std::forward<decltype(args)>(args)...);
        } catch (const std::exception& error) {
            ShowErrorReport(error);
        } catch (...) {
            ShowErrorReport();
        }
    };
}

} // namespace tolvaran
