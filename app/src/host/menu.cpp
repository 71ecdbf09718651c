/*
 * Turns the application's menu description into toolkit menus and checks accelerators.
 * toolkit_accelerator rewrites an accelerator such as "CmdOrCtrl+Shift+K" into the toolkit's
 * portable key text. menu_item runs that check when an item is built. install_menu_bar builds one
 * window's menu bar from core.menu, submenu by submenu. Each predefined item is wired to its own
 * window, page or application action, and each plain item reports its id to core.on_menu_event.
 */
#include "host/menu.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <cctype>

#include "host/web_window.h"
#include "page/full_screen.h"

namespace host {

// Reads modifiers up to each "+" and ends at the last part, the key. For example,
// "cmdorctrl+shift+k" gives "Ctrl+Shift+K", and "Ctrl+Plus" gives "Ctrl++".
std::expected<std::string, std::string> toolkit_accelerator(std::string_view accelerator) {
  std::string out;
  std::string_view rest = accelerator;
  auto fail = [&] { return std::unexpected("raccourci invalide « " + std::string(accelerator) + " »"); };
  if (rest.empty()) return fail();
  for (;;) {
    // The key itself may be "+" (written last, after a "+").
    std::size_t plus = rest.size() > 1 ? rest.find('+') : std::string_view::npos;
    if (plus == std::string_view::npos) {
      std::string key(rest);
      // Never reached with a non-empty input: an empty rest is rejected before the loop and after
      // each modifier.
      if (key.empty()) return fail();
      if (key.size() == 1) {
        // A one-character key is upper-cased, so "k" and "K" give the same sequence.
        key[0] = char(std::toupper(static_cast<unsigned char>(key[0])));
      } else if (key == "Plus") {
        key = "+";
      }
      out += key;
      break;
    }
    std::string mod(rest.substr(0, plus));
    rest.remove_prefix(plus + 1);
    std::string lower;
    for (char c : mod) lower += char(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "cmdorctrl" || lower == "commandorcontrol" || lower == "ctrl" || lower == "control" ||
        lower == "cmd" || lower == "command")
      out += "Ctrl+";
    else if (lower == "shift")
      out += "Shift+";
    else if (lower == "alt" || lower == "option")
      out += "Alt+";
    else if (lower == "super" || lower == "meta")
      out += "Meta+";
    else
      return fail();
    // A trailing "+", as in "Ctrl+", leaves nothing for the key and fails.
    if (rest.empty()) return fail();
  }
  QKeySequence seq = QKeySequence::fromString(QString::fromStdString(out), QKeySequence::PortableText);
  // The toolkit must read exactly one key combination with a known key; a name such as "Ctrl+Foo"
  // passes the loop but fails here.
  if (seq.count() != 1 || seq[0].key() == Qt::Key_unknown) return fail();
  return out;
}

std::expected<MenuItem, std::string> menu_item(std::string id, std::string label,
                                               std::optional<std::string> accelerator) {
  // Only validates: the item keeps the accelerator as written, and install_menu_bar translates it
  // again.
  if (accelerator) {
    auto acc = toolkit_accelerator(*accelerator);
    if (!acc) return std::unexpected(acc.error());
  }
  return MenuItem{std::move(id), std::move(label), std::move(accelerator)};
}

std::string_view predefined_label(PredefinedItem kind) {
  switch (kind) {
    case PredefinedItem::About:
      return "&About";
    case PredefinedItem::Hide:
      return "&Hide";
    case PredefinedItem::HideOthers:
      return "Hide Others";
    case PredefinedItem::Quit:
      return "&Exit";
    case PredefinedItem::Undo:
      return "Undo";
    case PredefinedItem::Redo:
      return "Redo";
    case PredefinedItem::Cut:
      return "Cu&t";
    case PredefinedItem::Copy:
      return "&Copy";
    case PredefinedItem::Paste:
      return "&Paste";
    case PredefinedItem::SelectAll:
      return "Select &All";
    case PredefinedItem::ToggleFullScreen:
      return "Toggle Full Screen";
    case PredefinedItem::Minimize:
      return "&Minimize";
    case PredefinedItem::Maximize:
      return "Ma&ximize";
    case PredefinedItem::CloseWindow:
      return "Close";
  }
  // Reached only for a value outside the enumerators.
  return "";
}

namespace detail {
namespace {

// WindowShortcut limits the standard keys to this window, and the action applies to whatever page
// the view shows when triggered.
void page_action(WebWindow& w, QAction* action, QWebEnginePage::WebAction web,
                 QKeySequence::StandardKey key) {
  action->setShortcuts(key);
  action->setShortcutContext(Qt::WindowShortcut);
  QObject::connect(action, &QAction::triggered, &w, [&w, web] { w.view()->triggerPageAction(web); });
}

// The keys of an accelerator. The number pad has no "=": its "+" stands for
// it, so that Ctrl with the pad's "+" and "-" go both ways (the pad's "-" and
// digits are the main keyboard's keys already).
QList<QKeySequence> accelerator_keys(const std::string& toolkit) {
  const QKeySequence seq =
      QKeySequence::fromString(QString::fromStdString(toolkit), QKeySequence::PortableText);
  QList<QKeySequence> keys{seq};
  if (seq[0].key() == Qt::Key_Equal)
    keys.append(QKeySequence(QKeyCombination(seq[0].keyboardModifiers(), Qt::Key_Plus)));
  return keys;
}

void add_predefined(AppCore& core, WebWindow& w, QMenu* menu, PredefinedItem kind) {
  const std::string_view label = predefined_label(kind);
  QAction* a = menu->addAction(QString::fromUtf8(label.data(), qsizetype(label.size())));
  switch (kind) {
    case PredefinedItem::About: {
      a->setMenuRole(QAction::AboutRole);
      QString name = QString::fromStdString(core.ctx.config.product_name);
      QString text = name + " " + QString::fromStdString(core.ctx.config.version);
      // Name and text are captured by value, so the dialog shows the configuration as it was when
      // the bar was built.
      QObject::connect(a, &QAction::triggered, &w, [&w, name, text] { QMessageBox::about(&w, name, text); });
      break;
    }
    case PredefinedItem::Hide:
      QObject::connect(a, &QAction::triggered, &w, [&w] { w.hide(); });
      break;
    case PredefinedItem::HideOthers:
      QObject::connect(a, &QAction::triggered, &w, [&core, &w] {
        // Reads core.windows at trigger time, so windows created after this bar count too.
        for (auto* other : core.windows)
          if (other != &w) other->hide();
      });
      break;
    case PredefinedItem::Quit:
      a->setMenuRole(QAction::QuitRole);
      // Ends the event loop with code 0 at once; windows are not asked to close first.
      QObject::connect(a, &QAction::triggered, &w, [] { QCoreApplication::exit(0); });
      break;
    case PredefinedItem::Undo:
      page_action(w, a, QWebEnginePage::Undo, QKeySequence::Undo);
      break;
    case PredefinedItem::Redo:
      page_action(w, a, QWebEnginePage::Redo, QKeySequence::Redo);
      break;
    case PredefinedItem::Cut:
      page_action(w, a, QWebEnginePage::Cut, QKeySequence::Cut);
      break;
    case PredefinedItem::Copy:
      page_action(w, a, QWebEnginePage::Copy, QKeySequence::Copy);
      break;
    case PredefinedItem::Paste:
      page_action(w, a, QWebEnginePage::Paste, QKeySequence::Paste);
      break;
    case PredefinedItem::SelectAll:
      page_action(w, a, QWebEnginePage::SelectAll, QKeySequence::SelectAll);
      break;
    case PredefinedItem::ToggleFullScreen:
      QObject::connect(a, &QAction::triggered, &w, [&w] { toggle_window_full_screen(w); });
      break;
    case PredefinedItem::Minimize:
      QObject::connect(a, &QAction::triggered, &w, [&w] { w.showMinimized(); });
      break;
    case PredefinedItem::Maximize:
      QObject::connect(a, &QAction::triggered, &w, [&w] {
        if (w.isMaximized())
          w.showNormal();
        else
          w.showMaximized();
      });
      break;
    case PredefinedItem::CloseWindow:
      QObject::connect(a, &QAction::triggered, &w, [&w] { w.close(); });
      break;
  }
}

}  // namespace

void install_menu_bar(AppCore& core, WebWindow& w) {
  // With no submenus, no menu bar is created at all.
  if (core.menu.submenus.empty()) return;
  QMenuBar* bar = w.menuBar();
  for (const auto& sub : core.menu.submenus) {
    // Doubling "&" shows the label's ampersands literally instead of making mnemonics; predefined
    // labels keep their own mnemonics.
    QMenu* menu = bar->addMenu(QString::fromStdString(sub.label).replace("&", "&&"));
    for (const auto& entry : sub.entries) {
      if (std::holds_alternative<MenuSeparator>(entry)) {
        menu->addSeparator();
      } else if (const auto* kind = std::get_if<PredefinedItem>(&entry)) {
        add_predefined(core, w, menu, *kind);
      } else {
        const auto& item = std::get<MenuItem>(entry);
        QAction* a = menu->addAction(QString::fromStdString(item.label).replace("&", "&&"));
        if (item.accelerator) {
          // An accelerator the toolkit rejects is dropped here without an error, and the item is
          // still added without a shortcut.
          if (auto acc = toolkit_accelerator(*item.accelerator)) {
            a->setShortcuts(accelerator_keys(*acc));
            a->setShortcutContext(Qt::WindowShortcut);
          }
        }
        // The id is copied into the handler instead of referring into core.menu.
        std::string id = item.id;
        QObject::connect(a, &QAction::triggered, &w, [&core, id] {
          // Activations are ignored when no menu-event handler was given.
          if (!core.on_menu_event) return;
          AppHandle app = core.handle();
          core.on_menu_event(app, id);
        });
      }
    }
  }
}

}  // namespace detail
}  // namespace host
