// Windows with one web view each, found by label.
//
// A `Window` is a cheap copyable handle: it names a window by its label and
// creation number. The windows are the main thread's, and no other thread
// ever waits for it:
// - an action (show, set_title, eval, navigate, …) made on another thread is
//   carried to the main thread and answers at once; done there later, in
//   order, it leaves alone a window gone by then;
// - a query (is_focused, url, title, …) is answered on the main thread only,
//   and fails at once elsewhere: a worker that needs an answer of a window
//   runs that part of its work on the main thread (AppHandle::
//   run_on_main_thread).
// A call on the main thread on a window that no longer exists fails with
// "window `<label>` not found".
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "url/url.h"

namespace host {

class Window;

struct LogicalSize {
  double width = 0;
  double height = 0;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// A page of the built-in files, served on the local origin
// (orva://localhost/<path>), e.g. "index.html".
struct LocalPage {
  std::string path;
};

using WindowUrl = std::variant<LocalPage, url::Url>;

enum class AttentionType {
  Critical,       // until the window is focused
  Informational,  // a short, bounded request
};

// Whether a path is taken: a file (of any kind) is there, or a download in
// progress writes to it.
using PathTaken = std::function<bool(const std::filesystem::path& path)>;

// Numbered names tried for a taken name, then names with a random suffix:
// each try is a look at the file system on the main thread, and a folder may
// hold any number of numbered names.
inline constexpr std::size_t FREE_NAME_NUMBERS = 100;
inline constexpr std::size_t FREE_NAME_RANDOM_TRIES = 8;

// `wanted` when it is not taken, else the first of "stem (1).ext",
// "stem (2).ext", … "stem (100).ext" in the same folder that is not ("a.tar.gz"
// gives "a (1).tar.gz"; a name beginning with its only dot has no extension),
// else the first of up to 8 names "stem (<8 random hexadecimal digits>).ext"
// that is not, else the last of those: at most 109 paths are looked at. Each
// name is at most 246 bytes, numbering included, so that the engine's file in
// progress (the name followed by ".download") fits the file system's 255: a
// longer stem is cut at a UTF-8 character boundary, the extension kept.
std::filesystem::path free_file_path(const std::filesystem::path& wanted, const PathTaken& taken);

// Who started a download, as far as the engine tells.
struct DownloadStart {
  enum class By {
    // The engine does not tell: a document of an opaque origin asked (a
    // sandboxed frame, a data: document), a link's download attribute saves
    // a data: address, the address was asked for by different starters, or
    // the window's page made too many navigations to keep track of.
    unknown,
    // The window itself, with no page behind it: its first page, an address
    // it was sent to (Window::navigate).
    window,
    // A document of `origin`: its link, frame, navigation or form, or a link
    // of it with a download attribute, through the server's redirects; for a
    // blob: address without such a request, the origin that made the blob.
    document,
  };
  By by = By::unknown;
  url::Origin origin;  // By::document
};

// A download of a window's page. Each download gets one Requested event;
// one the handler lets go on gets, when the engine reports its end
// (completed, cancelled or interrupted), one Finished event: the engine's own
// retries of a broken transfer are not new downloads and go on into the same
// file.
//
// The file never replaces another. The engine writes it under a temporary
// name of ours in the destination's folder (hidden, unique) and, once
// complete, it takes the destination's name with a rename that fails rather
// than replace a file that has come there meanwhile: it is then numbered
// again (free_file_path). A download that is refused, cancelled or fails
// leaves no file.
struct DownloadEvent {
  enum class Kind { Requested, Finished };
  DownloadEvent(Kind k, url::Url a) : kind(k), address(std::move(a)) {}
  Kind kind;
  url::Url address;
  // Requested: the absolute path proposed by the engine: its download folder
  // joined with the name from the link's download attribute, the
  // Content-Disposition header or the address, as the page and the server
  // wrote it, so its folder part may lead anywhere ("../.profile", an
  // absolute name); empty when the engine knows no name for the file. The
  // handler sets the destination to use, an absolute path; an empty one after
  // the handler lets the engine use its own folder and name, on a path that
  // is not taken, and the download is refused when the engine has none.
  std::filesystem::path destination;
  // Requested: whether a path is taken, for a handler that names the file
  // itself (see free_file_path).
  PathTaken taken;
  // Requested: who started the download.
  DownloadStart started_by;
  // Requested: the handler's word, at once or later on the main thread,
  // whether the download may go on (only the first answer counts). Until
  // then the engine holds it, paused, in its temporary file; a download
  // without an answer within DOWNLOAD_ANSWER_TIME is refused. A refused
  // download ends without a Finished event.
  std::function<void(bool)> answer;
  // Finished: the path the file was saved to, or, for a download that did
  // not complete, the destination it was meant for.
  std::optional<std::filesystem::path> final_path;
  // Finished: whether the download completed and took its name.
  bool success = false;
};

// How long a download waits for its handler's answer.
inline constexpr std::chrono::seconds DOWNLOAD_ANSWER_TIME{10};

// A navigation that the window's handler decides.
struct NavigationRequest {
  // A navigation of the top frame to `a`.
  NavigationRequest(url::Url a) : address(std::move(a)) {}
  url::Url address;
  // The top frame's navigation; else that of a frame inside the page, which
  // the handler is asked about only for an outside program's address.
  bool main_frame = true;
  // The engine reports a redirect: the server's answer to a navigation that
  // is under way (or, in a frame, a script's change of a frame's address).
  bool redirect = false;
  // The user clicked or pressed a key in the window's page within the last 5
  // seconds, and no request has taken that gesture yet: window-system input,
  // which no page can make. It may have gone into any frame of the page;
  // take_page_gesture tells whether the page's own documents had it.
  bool user_gesture = false;
  operator const url::Url&() const { return address; }
};

// A navigation of any frame of the window's page, including those the engine
// would carry out without asking (about: addresses of the top frame): true
// lets it proceed. The engine itself never opens an outside program.
using NavigationHandler = std::function<bool(const NavigationRequest& request)>;

// A page's request for a new window (window.open, target=_blank, a form sent
// to a new window).
struct NewWindowRequest {
  url::Url address;
  // The engine's word that the frame that asked had a fresh user gesture (a
  // click or key press in it, or in a frame inside it). The engine takes the
  // gesture with the request: a second request needs a new one. A key press
  // gives it to whichever frame holds the focus, also one that took the focus
  // by script.
  bool user_gesture = false;
  // The user chose to open a link in a new window (or tab) in the page's
  // context menu.
  bool user_choice = false;
  operator const url::Url&() const { return address; }
};
// The engine's own window is always refused: the page gets no window handle.
using NewWindowHandler = std::function<void(Window& window, const NewWindowRequest& request)>;
// The title of the page's document changed: the document's own title, empty
// when it has none (once it has loaded, or when a script clears it). The
// address the engine shows in place of a missing title is never reported.
using TitleHandler = std::function<void(Window& window, const std::string& title)>;
// Requested and Finished events of downloads started by the window's page.
// Returning false to Requested refuses the download at once; true leaves it
// to the event's answer.
using DownloadHandler = std::function<bool(Window& window, DownloadEvent& event)>;
// Whether a page (or frame) of this origin may ask the user for a permission
// (microphone, camera, notifications, …) or a sign-in. A request that may be
// asked gets a window-modal prompt; the others are refused without one.
using AskGate = std::function<bool(const url::Origin& requester)>;
// The user zooms the page by hand (Ctrl with the mouse wheel, or a pinch):
// the steps of one wheel or pinch event, positive in, negative out.
using ZoomStepHandler = std::function<void(Window& window, int steps)>;

enum class WindowEventKind {
  CloseRequested,  // the user or the program asked the window to close; cancellable
  Destroyed,       // the window is gone
  Focused,
  Unfocused,
};

class WindowEvent {
 public:
  explicit WindowEvent(WindowEventKind kind) : kind_(kind) {}
  WindowEventKind kind() const { return kind_; }
  // On CloseRequested: the window stays open.
  void prevent_close() { close_prevented_ = true; }
  bool close_prevented() const { return close_prevented_; }

 private:
  WindowEventKind kind_;
  bool close_prevented_ = false;
};

using WindowEventHandler = std::function<void(WindowEvent& event)>;

// What a window is built from. Unset handlers mean: allow every navigation,
// ignore new-window requests (still refused), ignore titles, let downloads go
// to the engine's default place, refuse every permission and sign-in request
// without a prompt.
struct WindowOptions {
  std::string label;
  WindowUrl url = LocalPage{"index.html"};
  std::string title;
  // Both are cut to the screen's free area when larger.
  std::optional<LogicalSize> inner_size;      // default 800 × 600
  std::optional<LogicalSize> min_inner_size;  // default none
  bool maximized = false;
  bool visible = true;
  // Run in the top frame of every document, before the page's own scripts,
  // after the page API scripts of the application context.
  std::string initialization_script;
  NavigationHandler on_navigation;
  NewWindowHandler on_new_window;
  TitleHandler on_title_changed;
  DownloadHandler on_download;
  AskGate may_ask;
  // The page's window.print() opens the print dialog for the page; off, the
  // request is dropped.
  bool page_printing = false;
  // An element of the page may go full screen; off, the page's request is
  // refused at once.
  bool element_full_screen = false;
  // Ctrl with the mouse wheel, or a pinch, over the page: its steps go to
  // this handler; without one these gestures do not zoom at all. The engine
  // never changes the page's zoom by itself.
  ZoomStepHandler on_zoom_step;
};

class Window {
 public:
  Window(std::string label, std::uint64_t id) : label_(std::move(label)), id_(id) {}

  const std::string& label() const { return label_; }
  std::uint64_t id() const { return id_; }

  std::expected<void, std::string> show() const;
  std::expected<void, std::string> hide() const;
  std::expected<void, std::string> unminimize() const;
  std::expected<void, std::string> set_focus() const;
  // Asks the window to close; the window-event handlers may cancel it.
  std::expected<void, std::string> close() const;

  std::expected<bool, std::string> is_focused() const;
  std::expected<bool, std::string> is_visible() const;
  std::expected<bool, std::string> is_maximized() const;
  std::expected<double, std::string> scale_factor() const;
  // Physical pixels: logical size × scale factor. A window that opened
  // smaller than asked because the screen is smaller answers the size it was
  // asked to have until it is resized.
  std::expected<PhysicalSize, std::string> inner_size() const;

  std::expected<std::string, std::string> title() const;
  std::expected<void, std::string> set_title(const std::string& title) const;
  std::expected<void, std::string> set_zoom(double factor) const;
  std::expected<double, std::string> zoom() const;
  // Absent: stop asking for attention.
  std::expected<void, std::string> request_user_attention(std::optional<AttentionType> type) const;
  // The window's count on the application's entry in docks and task managers
  // that follow the launcher-entry signal. The count is application-wide
  // there: the entry shows the largest count among the open windows, and none
  // when no window has one; it follows every change and every closed window.
  // Without a session bus the count is only recorded.
  std::expected<void, std::string> set_badge_count(std::optional<std::int64_t> count) const;
  std::expected<std::optional<std::int64_t>, std::string> badge_count() const;

  // The web view's current address; from the moment the window is built,
  // before its first page has loaded, the address it is loading.
  std::expected<url::Url, std::string> url() const;
  // The address the window was built for.
  std::expected<url::Url, std::string> start_url() const;
  std::expected<void, std::string> navigate(const url::Url& address) const;
  // Runs a script in the page without waiting for its result.
  std::expected<void, std::string> eval(const std::string& script) const;

  // Answers, on the main thread and later, whether the window's page itself
  // asked for `address` in the last few seconds: its top frame, or a frame of
  // the top frame's origin (a window.open, a link, a form or a navigation it
  // started). A frame of another origin cannot make this true. Each request
  // of the page answers true once; the answer never comes when the window has
  // gone.
  std::expected<void, std::string> ask_requested_by_page(const url::Url& address,
                                                         std::function<void(bool)> answer) const;
  // Answers, on the main thread, whether the user's last click or key press
  // in the window's page, within the last 5 seconds, was in a frame of
  // another origin than the top frame's: the user's last click in the page
  // landed on such a frame, that frame holds the focus, and no document of
  // the top frame's origin has had input since the click. A click anywhere
  // else in the page never counts, nor do the key presses after it that a
  // frame takes by focusing itself. True once per gesture: a request that
  // needs the user takes the gesture, and the next one needs a new gesture.
  // The answer never comes when the window has gone.
  std::expected<void, std::string> take_frame_gesture(std::function<void(bool)> answer) const;
  // Answers, on the main thread, whether the user's last click or key press
  // in the window's page, within the last 5 seconds, went into the top
  // frame's own documents (the top frame, or a frame of its origin): they had
  // the user's input at or after it. A click or a key press that went into a
  // frame of another origin (one that took the focus to itself, too) never
  // counts. True once per gesture: the answer takes it. The answer never
  // comes when the window has gone.
  std::expected<void, std::string> take_page_gesture(std::function<void(bool)> answer) const;

  // Whether the user clicked or pressed a key in the window's page (in any of
  // its frames) within the last 5 seconds, when no request has taken that
  // gesture yet; takes it (main thread). True once per gesture.
  std::expected<bool, std::string> take_user_gesture() const;

  // Adds a handler of this window's events (main thread).
  std::expected<void, std::string> on_window_event(WindowEventHandler handler) const;

 private:
  std::string label_;
  std::uint64_t id_;
};

}  // namespace host
