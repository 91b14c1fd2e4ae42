#include <TarnwickKit/Interface/NestedLoops.h>

#include <QDialog>
#include <QDrag>
#include <QEvent>
#include <QLayout>
#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <vector>

namespace tarnwick {

namespace {

// Holds back the deferred deletion of an object and of everything above it while it lives, and
// asks for the deletions it held once it goes. Deletion by `delete` cannot be held: windows and
// panels are deleted only with deleteLater.
class DeletionHold final : public QObject
{
public:
    explicit DeletionHold(QObject *owner)
    {
        for (QObject *object = owner; object; object = object->parent()) {
            object->installEventFilter(this);
            m_watched.emplace_back(object);
        }
    }

    ~DeletionHold() override
    {
        for (const auto &object : m_watched)
            if (object)
                object->removeEventFilter(this);
        for (const auto &object : m_held)
            if (object)
                object->deleteLater();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::DeferredDelete)
            return false;
        m_held.emplace_back(watched);
        return true;
    }

private:
    std::vector<QPointer<QObject>> m_watched;
    std::vector<QPointer<QObject>> m_held;
};

} // namespace

void NestedLoops::popUp(QMenu *menu, QPoint at)
{
    // A chosen entry is triggered after the menu hides, so the deletion must wait for the loop.
    QObject::connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    menu->popup(at);
}

void NestedLoops::open(QDialog *dialog, QObject *owner, std::function<void(int result)> finished)
{
    QObject::connect(dialog, &QDialog::finished, owner, std::move(finished));
    QObject::connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    dialog->open();
}

Qt::DropAction NestedLoops::drag(QDrag *drag, QWidget *owner, Qt::DropActions actions)
{
    // A row can be rebuilt outright under its own drag (a drop onto its own panel); its window
    // cannot, and Qt reads the drag object until the drag ends.
    drag->setParent(owner->window());
    Qt::DropAction done = Qt::IgnoreAction;
    holdingDeletion(owner, [drag, actions, &done] { done = drag->exec(actions); });
    return done;
}

void NestedLoops::holdingDeletion(QObject *owner, const std::function<void()> &nested)
{
    const DeletionHold hold(owner);
    nested();
}

void NestedLoops::emptyLater(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
}

} // namespace tarnwick
