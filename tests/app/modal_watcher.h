// Closes the modal boxes a test provokes ("Finished", "Save File Failed", the About box) and
// remembers what each showed, as a user reading and dismissing them would.
#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>

class QWidget;

namespace AppTest {

class ModalWatcher final : public QObject {
    Q_OBJECT

public:
    // onOpen runs with each modal window before it is accepted.
    explicit ModalWatcher(std::function<void(QWidget*)> onOpen = {});

    // One entry per window closed: a message box's text, otherwise the window's class name.
    [[nodiscard]] const QStringList& Seen() const { return m_seen; }

private:
    void Poll();

    std::function<void(QWidget*)> m_onOpen;
    QStringList m_seen;
    QTimer m_poll;
};

}  // namespace AppTest
