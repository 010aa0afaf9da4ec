// The About box: the product name and version, the program's icon, OK, and a link label that
// opens the maker's web page.
#pragma once

#include <QDialog>

namespace Controls {

class CLinkLabel;

class CAboutBox final : public QDialog {
    Q_OBJECT

public:
    static constexpr const char* kDefaultUrl = "http://www.harvora.test/";

    // url: the maker's address, shown by the link label and opened by it.
    explicit CAboutBox(const QString& url = QString::fromLatin1(kDefaultUrl), QWidget* parent = nullptr);

    [[nodiscard]] CLinkLabel* Link() const { return m_link; }

private:
    CLinkLabel* m_link;
};

}  // namespace Controls
