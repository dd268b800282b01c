// Popup menus and their items, as the viewer's context menu uses them.
// Contracts only: the backend defines the functions declared without a body. UI thread only.
#pragma once

#include <memory>
#include <vector>

#include "platform/Component.h"
#include "platform/Strings.h"
#include "platform/ui/Forms.h"

namespace folio {

// One command of a menu. A hidden item takes no room in the menu.
class TMenuItem : public TComponent {
public:
    explicit TMenuItem(TComponent* owner = nullptr);
    ~TMenuItem() override;

    String Caption() const;
    void SetCaption(const String& caption);
    bool Visible() const;
    void SetVisible(bool visible);

    TNotifyEvent OnClick;
    // Runs OnClick as a menu choice does; an error it raises is shown in the standard error box.
    void Click() {
        if (OnClick) RunHandler([&] { OnClick(this); });
    }

    struct Impl;
    Impl& impl() const { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

// A menu that opens at a point of the screen. It does not own its items (their owner does).
class TPopupMenu : public TComponent {
public:
    explicit TPopupMenu(TComponent* owner = nullptr);
    ~TPopupMenu() override;

    // Appends an item; the item must outlive the menu's use of it.
    void Add(TMenuItem* item);
    int Count() const { return static_cast<int>(items_.size()); }
    TMenuItem* Items(int index) const { return items_.at(static_cast<std::size_t>(index)); }

    // Opens the menu with its top-left corner at (x, y) in screen coordinates and returns when it
    // closes, after the chosen item's OnClick (if any) has run.
    void Popup(int x, int y);

    struct Impl;
    Impl& impl() const { return *impl_; }

private:
    std::vector<TMenuItem*> items_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace folio
