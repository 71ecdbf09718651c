#include <gtest/gtest.h>

#include <QString>

#include "page/print.h"

namespace {

// The print dialog proposes "<document name>.pdf" in the user's folder: a page
// title must not lead it into another folder, nor past the file name limit.
TEST(HostPrint, DocumentNameFromTheTitle) {
  const QString e_acute = QString::fromUtf8("é");              // 2 bytes
  const QString clef = QString::fromUtf8("\xF0\x9D\x84\x9E");  // U+1D11E, 4 bytes, a surrogate pair
  struct Case {
    QString title;
    QString name;
  };
  const Case cases[] = {
      {"Accueil Meralt", "Accueil Meralt"},
      {"", ""},
      {"Contrôle du 12/05/2024", "Contrôle du 12_05_2024"},
      {"../../.config/autostart/x", ".._.._.config_autostart_x"},
      {QString("a\nb\tc") + QChar(0x7f) + QChar(0x85) + "d", "a_b_c__d"},
      {"a\\b:c", "a\\b:c"},
      {"<font size=7 color=red>Titre</font><img src=x>", "_font size=7 color=red_Titre__font__img src=x_"},
      // At most 200 bytes, cut before a character that would not fit whole.
      {QString(199, 'x') + e_acute, QString(199, 'x')},
      {QString(198, 'x') + e_acute + "y", QString(198, 'x') + e_acute},
      {QString(197, 'x') + clef, QString(197, 'x')},
      {QString(196, 'x') + clef + "y", QString(196, 'x') + clef},
      {QString(300, 'x'), QString(200, 'x')},
  };
  for (const auto& c : cases)
    EXPECT_EQ(host::detail::print_document_name(c.title).toStdString(), c.name.toStdString())
        << c.title.toStdString();
}

}  // namespace
