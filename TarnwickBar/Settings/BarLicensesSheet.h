#pragma once

#include <TarnwickBar/Settings/BarAcknowledgements.h>

#include <QDialog>
#include <QWidget>

#include <functional>
#include <vector>

namespace tarnwick {

// The notices one after another, in one text a screen reader reads line by line, under a title
// and a lead sentence, with "Done" at the foot.
class BarOpenSourceLicensesView : public QWidget
{
public:
    static constexpr QSize minimumSize { 560, 360 };

    BarOpenSourceLicensesView(std::vector<BarAcknowledgements::Notice> notices, std::function<void()> done,
        QWidget *parent = nullptr);

    static const QString &title();
    static const QString &lead();
    static const QString &noNotices();
    // The notices' text: its name for a screen reader, and the line between two notices.
    static const QString &noticesName();
    static const QString &noticeDivider();
    // The 10-point monospaced font of the notices, made once.
    static const QFont &noticeFont();
};

// The sheet over the settings window that shows the notices; Return, Escape and "Done" end it.
class BarLicensesSheet : public QDialog
{
public:
    static constexpr QSize size { 700, 500 };

    // Shows the notices, read afresh, over the window; nothing while the window has a sheet.
    static void present(QWidget *window);
    // The sheet on show over the window, if any.
    static QDialog *attachedSheet(const QWidget *window);

private:
    explicit BarLicensesSheet(QWidget *window);
};

} // namespace tarnwick
