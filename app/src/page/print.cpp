#include "page/print.h"

#include <QEvent>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <chrono>
#include <memory>
#include <optional>

#include "host/web_window.h"
#include "page/page_requests.h"
#include "page/prompts.h"

namespace host::detail {

QString print_document_name(const QString& title) {
  constexpr qsizetype max_bytes = 200;
  QString name;
  qsizetype bytes = 0;
  for (char32_t c : title.toUcs4()) {
    if (c == U'/' || c == U'<' || c == U'>' || c < 0x20 || (c >= 0x7f && c < 0xa0)) c = U'_';
    const qsizetype size = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    if (bytes + size > max_bytes) break;
    bytes += size;
    name += QString::fromUcs4(&c, 1);
  }
  return name;
}

// Prints a window's page through the print dialog, one print at a time: a
// request that comes while the dialog is open or the page is still being
// printed is dropped. The printer lives until the engine is done with it.
class PagePrinting : public QObject {
 public:
  explicit PagePrinting(WebWindow& window) : QObject(&window), window_(window) {
    QWebEngineView* view = window.view();
    QObject::connect(view, &QWebEngineView::printRequested, this, [this] { ask(); });
    QObject::connect(view, &QWebEngineView::printFinished, this, [this](bool) { done(); });
    QObject::connect(view, &QWebEngineView::pdfPrintingFinished, this,
                     [this](const QString&, bool) { done(); });
    window.installEventFilter(this);
  }

  // The user navigated or printed: the page's prints count from the start
  // again.
  void count_from_start() {
    cancels_ = 0;
    cancelled_.reset();
  }

 protected:
  // The window's close counts as a cancel of the dialog.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &window_ && event->type() == QEvent::Close && dialog_) dialog_->reject();
    return false;
  }

 private:
  void ask() {
    if (printer_) return;
    // Whatever the user clicked in the page since: a frame's timer may ask
    // right after any click.
    if (cancelled_ &&
        !print_dialog_allowed(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *cancelled_), cancels_))
      return;
    printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer_->setDocName(print_document_name(window_.page()->title()));
    auto* dialog = new QPrintDialog(printer_.get(), &window_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Not modal for the toolkit, which would keep the window's close button
    // and menus from the user: the page alone is blocked while it shows.
    dialog->setWindowModality(Qt::NonModal);
    dialog_ = dialog;
    window_.block_page(true);
    QObject::connect(dialog, &QObject::destroyed, &window_, [w = QPointer<WebWindow>(&window_)] {
      if (w) w->block_page(false);
    });
    QObject::connect(dialog, &QDialog::finished, this, [this](int result) {
      dialog_.clear();
      if (result == QDialog::Accepted) {
        count_from_start();
        print();
      } else {
        ++cancels_;
        cancelled_ = Clock::now();
        done();
      }
    });
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
  }

  void print() {
    // The engine prints to a printer through page images; a PDF file gets the
    // page itself, with its text.
    if (printer_->outputFormat() == QPrinter::PdfFormat && !printer_->outputFileName().isEmpty())
      window_.view()->printToPdf(printer_->outputFileName(), printer_->pageLayout(), printer_->pageRanges());
    else
      window_.view()->print(printer_.get());
  }

  void done() { printer_.reset(); }

  using Clock = std::chrono::steady_clock;
  WebWindow& window_;
  std::unique_ptr<QPrinter> printer_;
  QPointer<QPrintDialog> dialog_;
  std::optional<Clock::time_point> cancelled_;
  int cancels_ = 0;  // cancels in a row
};

void install_page_printing(WebWindow& window) {
  if (window.options().page_printing) window.printing = new PagePrinting(window);
}

void note_user_navigation_for_printing(WebWindow& window) {
  if (window.printing) window.printing->count_from_start();
}

}  // namespace host::detail
