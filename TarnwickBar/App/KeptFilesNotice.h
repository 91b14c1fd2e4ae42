#pragma once

#include <TarnwickPlatform/Files/KeptFiles.h>

#include <QObject>
#include <QPointer>

#include <string>
#include <vector>

class QMessageBox;

namespace tarnwick {

// The words of the notice that says which files were kept aside while the program started.
struct KeptFilesNotice
{
    std::string title;
    std::string message;
    // One sentence per file, from the newest said of it: what it held and where it is kept.
    std::string details;

    static KeptFilesNotice make(const std::vector<KeptFiles::Kept> &kept);
};

// The one notice on screen that says the files kept: not modal, so no event loop nests and the
// program goes on behind it. Files said while it is open join it, each once; a copy that is no
// longer there is not named. While it is open it stays over each window of the program that shows
// after it (the welcome maps half a second after launch), with a window manager or without one.
// It never takes the keyboard by showing: while the user types in another window of the program,
// keys go on reaching that window, and the notice takes the keyboard once clicked. Main thread only.
class KeptFilesNoticeBox final : public QObject
{
public:
    static KeptFilesNoticeBox &shared();

    // Shows the files said since the last call (KeptFiles::take), if any.
    void showSaid();
    void show(const std::vector<KeptFiles::Kept> &kept);
    // The notice while it is open.
    QMessageBox *box() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static void takeKeyboardOnClick(QMessageBox &open);

    // Held as a QObject: events reach the filter while the box's widgets are being destroyed, when
    // it is a QMessageBox no longer, and a pointer of that type would take it for one.
    QPointer<QObject> m_box;
    // What the open notice says.
    std::vector<KeptFiles::Kept> m_shown;
};

} // namespace tarnwick
