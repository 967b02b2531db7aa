#pragma once
// The tray icon with its menu.

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/context/app_context.hpp"

class QMenu;
class QSystemTrayIcon;

namespace veltra::app::framework {

class App;

struct MenuItem {
    std::string id;
    std::string text;
    bool enabled = true;
};

struct MenuEvent {
    std::string id;  // of the chosen item
};

using MenuEventHandler = std::function<void(App&, const MenuEvent&)>;

// Fails for an empty id or text.
std::expected<MenuItem, std::string> make_menu_item(std::string id, std::string text);

// The items from top to bottom. Fails for two items with one id.
struct Menu {
    std::vector<MenuItem> items;
};
std::expected<Menu, std::string> make_menu(std::vector<MenuItem> items);

class Tray {
  public:
    Tray(App& app, std::unique_ptr<QSystemTrayIcon> icon, std::unique_ptr<QMenu> menu,
         MenuEventHandler handler);
    ~Tray();
    Tray(const Tray&) = delete;
    Tray& operator=(const Tray&) = delete;

    // As if the item `id` had been chosen from the menu.
    void choose(const std::string& id);
    void remove();  // hides the icon for good
    std::vector<std::string> item_texts() const;

  private:
    App& app_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    MenuEventHandler handler_;
};

class TrayBuilder {
  public:
    TrayBuilder& icon(const RgbaImage& image);
    TrayBuilder& menu(Menu menu);
    TrayBuilder& tooltip(std::string text);
    TrayBuilder& menu_on_left_click(bool open);
    TrayBuilder& on_menu_event(MenuEventHandler handler);

    // Shows the icon; the application keeps it until it ends.
    std::expected<void, std::string> build(App& app);

  private:
    const RgbaImage* icon_ = nullptr;
    Menu menu_;
    std::string tooltip_;
    bool menu_on_left_click_ = true;
    MenuEventHandler handler_;
};

}  // namespace veltra::app::framework
