/*
 * Draws the bar in place by rewriting one terminal line on standard error. Show remembers the
 * percent and label last drawn and skips an identical frame; Clear wipes the line and marks it
 * gone, so the next Show draws even with unchanged values.
 */
#include "tools/folio-zip/Progress.h"

#include <algorithm>
#include <cstdio>

#include "platform/Console.h"
#include "tools/folio-zip/Text.h"

namespace folio::zip {

namespace {

constexpr int kBarWidth = 24;

}  // namespace

void TProgressBar::Show(double fraction, const std::string& label) {
    if (!enabled_) return;
    const int percent = std::clamp(static_cast<int>(fraction * 100.0), 0, 100);
    if (visible_ && percent == lastPercent_ && label == lastLabel_) return;
    lastPercent_ = percent;
    lastLabel_ = label;
    // Rounds down: 50 percent fills 12 of the 24 cells and 99 percent 23, so the bar is full only
    // at 100.
    const int filled = percent * kBarWidth / 100;
    std::string line = "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '.') + "] ";
    char number[8];
    std::snprintf(number, sizeof number, "%3d%% ", percent);
    line += number;
    // The label is cut by terminal columns (a CJK character takes two), so the line never wraps.
    const int room = TerminalColumns() - 1 - static_cast<int>(line.size());
    if (room > 0) line += FitColumns(label, room);
    std::fprintf(stderr, "\r\033[K%s", line.c_str());
    std::fflush(stderr);
    visible_ = true;
}

void TProgressBar::Clear() {
    if (!visible_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    visible_ = false;
}

}  // namespace folio::zip
