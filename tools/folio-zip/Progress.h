// A one-line progress bar on standard error, drawn only when standard error is a terminal. Other
// output first clears the bar, so lines never mix with it.
#pragma once

#include <string>

namespace folio::zip {

class TProgressBar {
public:
    // enabled: draw at all (false for -q and when standard error is not a terminal).
    explicit TProgressBar(bool enabled) : enabled_(enabled) {}
    ~TProgressBar() { Clear(); }
    TProgressBar(const TProgressBar&) = delete;
    TProgressBar& operator=(const TProgressBar&) = delete;

    // fraction in 0..1 of the whole run; label is the entry being worked on. Redraws only when
    // something visible changed.
    void Show(double fraction, const std::string& label);
    // Removes the bar from the terminal (it comes back at the next Show).
    void Clear();

private:
    bool enabled_;
    bool visible_ = false;
    int lastPercent_ = -1;
    std::string lastLabel_;
};

}  // namespace folio::zip
