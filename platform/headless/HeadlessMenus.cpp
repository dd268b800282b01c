// Headless menus: a pop-up records where it opened and what it showed, then takes the scripted
// choice.
#include "platform/headless/Headless.h"

namespace folio {

// Keeps each item's caption and visibility, which Popup reads to record the menu and then to find
// the scripted choice. Popup clicks the chosen item before it returns, so its handler runs inside
// the call.
struct TMenuItem::Impl {
    String caption;
    bool visible = true;
};

TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner), impl_(std::make_unique<Impl>()) {}
TMenuItem::~TMenuItem() = default;
String TMenuItem::Caption() const { return impl_->caption; }
void TMenuItem::SetCaption(const String& caption) { impl_->caption = caption; }
bool TMenuItem::Visible() const { return impl_->visible; }
void TMenuItem::SetVisible(bool visible) { impl_->visible = visible; }

struct TPopupMenu::Impl {};

TPopupMenu::TPopupMenu(TComponent* owner) : TComponent(owner), impl_(std::make_unique<Impl>()) {}
TPopupMenu::~TPopupMenu() = default;
void TPopupMenu::Add(TMenuItem* item) { items_.push_back(item); }

void TPopupMenu::Popup(int x, int y) {
    headless::PopupShown shown{{x, y}, {}};
    for (TMenuItem* item : items_)
        if (item->Visible()) shown.visibleCaptions.push_back(item->Caption());
    // Recorded before any click, so a menu opened by the item's handler comes after this one in
    // the list.
    headless::desktop().popups.push_back(shown);

    auto& choices = headless::desktop().menuChoices;
    if (choices.empty()) return;
    String choice = choices.front();
    // Removed before the click, so a nested pop-up takes the next answer. A caption that matches
    // no visible item is used up all the same.
    choices.pop_front();
    for (TMenuItem* item : items_) {
        // The first visible match in menu order wins; an empty choice picks nothing, even if an
        // item has an empty caption.
        if (item->Visible() && item->Caption() == choice && !choice.empty()) {
            item->Click();
            return;
        }
    }
}

}  // namespace folio
