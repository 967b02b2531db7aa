/*
 * Turns menu descriptions and an RGBA image into a system tray icon. make_menu_item and make_menu
 * check items for non-empty fields and unique ids. TrayBuilder gathers settings, and build
 * converts the image, makes one QAction per item tagged with its id, shows the icon and hands a
 * Tray to the App. Tray maps a triggered action back to its id and passes it through choose to the
 * handler, which the test hooks also call directly.
 */
#include "app/host/framework/tray.hpp"

#include <algorithm>
#include <set>

#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

#include "app/host/framework/app.hpp"

namespace veltra::app::framework {
namespace {

// Dynamic property on each QAction carrying its item id, read back when the menu is triggered.
constexpr const char* kItemIdProperty = "veltraItemId";

// Needs exactly width*height*4 bytes, e.g. 16x16 needs 1024. The QImage only views the caller's
// bytes, so copy() takes the pixels before the pixmap is made.
std::expected<QIcon, std::string> icon_from(const RgbaImage& image) {
    const std::size_t expected_bytes = std::size_t{image.width} * image.height * 4;
    if (image.width == 0 || image.height == 0 || image.rgba.size() != expected_bytes) {
        return std::unexpected(std::string("tray icon: the image is empty or its size is wrong"));
    }
    const QImage view(image.rgba.data(), static_cast<int>(image.width),
                      static_cast<int>(image.height), static_cast<qsizetype>(image.width) * 4,
                      QImage::Format_RGBA8888);
    return QIcon(QPixmap::fromImage(view.copy()));
}

}  // namespace

std::expected<MenuItem, std::string> make_menu_item(std::string id, std::string text) {
    if (id.empty() || text.empty()) {
        return std::unexpected(std::string("menu item: the id and the text must not be empty"));
    }
    return MenuItem{std::move(id), std::move(text), true};
}

// Ids go through a set; the first repeated id is named in the error. An empty list is accepted.
std::expected<Menu, std::string> make_menu(std::vector<MenuItem> items) {
    std::set<std::string> ids;
    for (const MenuItem& item : items) {
        if (!ids.insert(item.id).second) {
            return std::unexpected("menu: two items with the id " + item.id);
        }
    }
    return Menu{std::move(items)};
}

Tray::Tray(App& app, std::unique_ptr<QSystemTrayIcon> icon, std::unique_ptr<QMenu> menu,
           MenuEventHandler handler)
    : app_(app), menu_(std::move(menu)), icon_(std::move(icon)), handler_(std::move(handler)) {
    // The menu is the connection's context, so the connection ends with it.
    QObject::connect(menu_.get(), &QMenu::triggered, menu_.get(), [this](QAction* action) {
        choose(action->property(kItemIdProperty).toString().toStdString());
    });
}

Tray::~Tray() {
    remove();
}

void Tray::choose(const std::string& id) {
    // With no handler a choice is ignored.
    if (handler_) {
        handler_(app_, MenuEvent{id});
    }
}

void Tray::remove() {
    if (icon_) {
        icon_->hide();
    }
}

std::vector<std::string> Tray::item_texts() const {
    std::vector<std::string> texts;
    for (const QAction* action : menu_->actions()) {
        texts.push_back(action->text().toStdString());
    }
    return texts;
}

TrayBuilder& TrayBuilder::icon(const RgbaImage& image) {
    // Only the address is kept: the image must stay alive until build is called.
    icon_ = &image;
    return *this;
}

TrayBuilder& TrayBuilder::menu(Menu menu) {
    menu_ = std::move(menu);
    return *this;
}

TrayBuilder& TrayBuilder::tooltip(std::string text) {
    tooltip_ = std::move(text);
    return *this;
}

TrayBuilder& TrayBuilder::menu_on_left_click(bool open) {
    menu_on_left_click_ = open;
    return *this;
}

TrayBuilder& TrayBuilder::on_menu_event(MenuEventHandler handler) {
    handler_ = std::move(handler);
    return *this;
}

// Fails without an icon or with a malformed image; an empty menu is allowed. The handler is moved
// into the Tray, so a second build gets an empty one.
std::expected<void, std::string> TrayBuilder::build(App& app) {
    if (icon_ == nullptr) {
        return std::unexpected(std::string("tray icon: no icon given"));
    }
    std::expected<QIcon, std::string> icon = icon_from(*icon_);
    if (!icon) {
        return std::unexpected(icon.error());
    }
    auto menu = std::make_unique<QMenu>();
    for (const MenuItem& item : menu_.items) {
        QAction* action = menu->addAction(QString::fromStdString(item.text));
        action->setEnabled(item.enabled);
        action->setProperty(kItemIdProperty, QString::fromStdString(item.id));
    }
    auto tray_icon = std::make_unique<QSystemTrayIcon>(*icon);
    tray_icon->setToolTip(QString::fromStdString(tooltip_));
    // The icon only points at the menu. Tray declares menu_ before icon_, so the icon is destroyed
    // first.
    tray_icon->setContextMenu(menu.get());
    if (menu_on_left_click_) {
        QMenu* shown = menu.get();
        QObject::connect(tray_icon.get(), &QSystemTrayIcon::activated, shown,
                         [shown](QSystemTrayIcon::ActivationReason reason) {
                             // Other activation reasons are ignored by this connection.
                             if (reason == QSystemTrayIcon::Trigger) {
                                 shown->popup(QCursor::pos());
                             }
                         });
    }
    tray_icon->show();
    app.adopt_tray(
        std::make_unique<Tray>(app, std::move(tray_icon), std::move(menu), std::move(handler_)));
    return {};
}

}  // namespace veltra::app::framework
