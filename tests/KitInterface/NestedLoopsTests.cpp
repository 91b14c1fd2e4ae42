#include <TarnwickKit/Interface/NestedLoops.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>

namespace tarnwick {
namespace {

void deleteWhatWaits()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// While a loop that must nest runs (a drag's), a deletion asked for its owner or for the window
// above it waits until the loop has returned, and is done then. Offscreen drags do not nest, so
// the loop here is a plain one.
TEST(NestedLoops, ANestedLoopHoldsBackItsOwnersDeletionUntilItReturns)
{
    for (const bool deleteWindow : { false, true }) {
        SCOPED_TRACE(deleteWindow ? "the window" : "the owner");
        auto *window = new QWidget;
        auto *owner = new QWidget(window);
        const QPointer<QWidget> ownerAlive(owner);
        const QPointer<QWidget> windowAlive(window);
        std::optional<bool> aliveInside;
        NestedLoops::holdingDeletion(owner, [&] {
            QEventLoop loop;
            QTimer::singleShot(0, [&] {
                (deleteWindow ? window : owner)->deleteLater();
                // What the loop does on its next turn.
                deleteWhatWaits();
                aliveInside = !ownerAlive.isNull();
                loop.quit();
            });
            loop.exec();
        });
        ASSERT_TRUE(aliveInside.has_value());
        EXPECT_TRUE(*aliveInside);
        EXPECT_TRUE(ownerAlive);
        deleteWhatWaits();
        EXPECT_FALSE(ownerAlive);
        EXPECT_EQ(windowAlive.isNull(), deleteWindow);
        delete windowAlive.data();
    }
}

// A dialog answers its owner only while the owner lives, and goes once it has closed.
TEST(NestedLoops, ADialogAnswersOnlyALivingOwner)
{
    for (const bool ownerLives : { true, false }) {
        SCOPED_TRACE(ownerLives ? "owner lives" : "owner gone");
        auto owner = std::make_unique<QObject>();
        const QPointer<QDialog> dialog(new QDialog);
        std::optional<int> answer;
        NestedLoops::open(dialog, owner.get(), [&answer](int result) { answer = result; });
        EXPECT_TRUE(dialog->isVisible()) << "open() shows it and returns";
        if (!ownerLives)
            owner.reset();
        dialog->accept();
        EXPECT_EQ(answer, ownerLives ? std::optional<int>(QDialog::Accepted) : std::nullopt);
        deleteWhatWaits();
        EXPECT_FALSE(dialog);
    }
}

TEST(NestedLoops, APoppedUpMenuReturnsAtOnceAndGoesOnceHidden)
{
    const QPointer<QMenu> menu(new QMenu);
    menu->addAction(QStringLiteral("Entry"));
    NestedLoops::popUp(menu, QPoint(10, 10));
    EXPECT_TRUE(menu->isVisible());
    menu->hide();
    deleteWhatWaits();
    EXPECT_FALSE(menu);
}

} // namespace
} // namespace tarnwick
