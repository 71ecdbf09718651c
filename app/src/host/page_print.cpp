#include <QPrintDialog>
#include <QPrinter>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <memory>

#include "host/print_full_screen.h"
#include "host/web_window.h"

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

namespace {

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
  }

 private:
  void ask() {
    if (printer_) return;
    printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer_->setDocName(print_document_name(window_.page()->title()));
    auto* dialog = new QPrintDialog(printer_.get(), &window_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QDialog::finished, this, [this](int result) {
      if (result == QDialog::Accepted)
        print();
      else
        done();
    });
    dialog->open();  // window-modal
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

  WebWindow& window_;
  std::unique_ptr<QPrinter> printer_;
};

}  // namespace

void install_page_printing(WebWindow& window) {
  if (window.options().page_printing) new PagePrinting(window);
}

}  // namespace host::detail
