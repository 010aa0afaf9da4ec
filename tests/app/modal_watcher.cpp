// Polls for the active modal window and accepts it.
#include "modal_watcher.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>

namespace AppTest {

ModalWatcher::ModalWatcher(std::function<void(QWidget*)> onOpen) : m_onOpen(std::move(onOpen)) {
    connect(&m_poll, &QTimer::timeout, this, &ModalWatcher::Poll);
    // Polls every 10 ms from the event loop, so it also fires inside a modal box's own loop while
    // the calling code is blocked.
    m_poll.start(10);
}

void ModalWatcher::Poll() {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) {
        return;
    }
    const auto* box = qobject_cast<QMessageBox*>(dialog);
    m_seen.append(box ? box->text() : QString::fromLatin1(dialog->metaObject()->className()));
    if (m_onOpen) {
        m_onOpen(dialog);
    }
    // Accepting closes the box, and the code that opened it carries on.
    dialog->accept();
}

}  // namespace AppTest
