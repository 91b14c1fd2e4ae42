/*
 * Keeps the list of git repositories on the settings page in step with the registry and the git
 * feed. Nothing is patched in place: a change of settings, a report from the feed or a new note
 * leads to a rebuild, which derives a fresh model and makes the rows anew from it. The row buttons
 * only write to the registry, and the list follows through the settings subscription. Adding runs
 * in two steps that may outlast the page, choosing a folder and then asking the monitor for its
 * top folder, so both hold the page weakly.
 */
#include <TarnwickBar/Settings/BarGitSettings.h>

#include <TarnwickBar/App/BarController.h>
#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickBar/Controls/BarButtons.h>
#include <TarnwickBar/Controls/BarSearchField.h>
#include <TarnwickBar/Controls/BarTextLabel.h>
#include <TarnwickBarCore/Feeds/BarGitFeed.h>
#include <TarnwickKit/Developer/GitRepositoryMonitor.h>
#include <TarnwickKit/Interface/NestedLoops.h>
#include <TarnwickPlatform/Files/XdgPaths.h>

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

constexpr double markPoints = 11.5;
constexpr int trailingSpacing = 4;

} // namespace

// Empty services select the defaults: the desktop's folder chooser and the shared monitor.
BarGitSettings::BarGitSettings(BarController &controller, QWidget *parent)
    : BarGitSettings(controller, Services {}, parent)
{
}

// The cast leaves m_feed null when the controller's git feed is of another type, and the list then
// works from the registry alone. m_listLayout is built on m_list, so the class must keep m_list
// declared first.
BarGitSettings::BarGitSettings(BarController &controller, Services services, QWidget *parent)
    : QWidget(parent)
    , m_registry(controller.sharedRegistry())
    , m_feed(std::dynamic_pointer_cast<BarGitFeed>(controller.feeds().git))
    , m_services(std::move(services))
    , m_list(new QWidget)
    , m_listLayout(new QVBoxLayout(m_list))
{
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(0);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new BarHeading(fromUTF8(BarGitSettingsModel::heading), std::nullopt, false));
    auto *group = new BarGroup(BarGroup::pagePadding);
    group->addRow(m_list);
    layout->addWidget(group);
    // The callbacks capture a bare `this`. The subscription set is the last member declared, so it
    // is destroyed before the members a rebuild touches.
    m_subscriptions.insert(m_registry->subscribeToSettings([this](const BarSettings &) { rebuild(); }));
    if (m_feed)
        m_subscriptions.insert(
            m_feed->subscribeToRepositories([this](const std::vector<BarGitRepository> &) { rebuild(); }));
    rebuild();
}

BarGitSettingsModel BarGitSettings::currentModel() const
{
    // Stays empty without a feed or while the feed isn't wanted, which the model can tell apart
    // from a feed that reports no repositories.
    std::optional<std::vector<BarGitRepository>> feedRows;
    if (m_feed && m_feed->isWanted())
        feedRows = m_feed->repositories();
    return BarGitSettingsModel::make(
        m_registry->options().git.repositories, feedRows, m_note, XdgPaths::home().string());
}

// The old rows go later: the click that caused the rebuild may still be running in one of them.
void BarGitSettings::rebuild()
{
    m_model = currentModel();
    // Direct children only, since a row's inner widgets go with it. Rows still awaiting deletion
    // from an earlier rebuild in the same turn are found again, which does no harm.
    for (QWidget *old : m_list->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        old->hide();
        m_listLayout->removeWidget(old);
        old->deleteLater();
    }
    // These pointers don't own the rows. With two repositories in the model, m_rows ends with two
    // entries while the layout holds three widgets, the add row being kept apart.
    m_rows.clear();
    for (const auto &row : m_model.rows) {
        auto *listRow = new BarListRow(fromUTF8(row.title), fromUTF8(row.detail), row.first, trailing(row));
        m_rows.push_back(listRow);
        m_listLayout->addWidget(listRow);
    }
    BarButtonStyle style;
    style.prominent = m_model.addIsProminent;
    m_addButton = new BarButton(fromUTF8(BarGitSettingsModel::addTitle), style, [this] { addRepository(); });
    m_addButton->setEnabled(m_model.addIsEnabled);
    std::optional<QString> detail;
    if (m_model.addRowDetail)
        detail = fromUTF8(*m_model.addRowDetail);
    m_addRow = new BarRow(BarRow::Fields::titled(fromUTF8(m_model.addRowTitle), detail), m_addButton);
    m_listLayout->addWidget(m_addRow);
}

QWidget *BarGitSettings::trailing(const BarGitSettingsModel::Row &row)
{
    auto *trailing = new QWidget;
    auto *layout = new QHBoxLayout(trailing);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(trailingSpacing);
    if (row.first) {
        layout->addWidget(new BarTextLabel(fromUTF8(BarGitSettingsModel::inMenuBar),
            BarPainting::systemFont(markPoints), BarPalette::quietInk()));
    } else {
        // The path is copied because `row` lives in m_model, which the rebuild after the click
        // replaces.
        layout->addWidget(new BarIconButton("arrow.up.to.line", fromUTF8(row.moveHelp), BarPalette::quietInk(),
            [this, path = row.path] { changeList([&path](BarGitOptions &git) { git.moveToFront(path); }); }));
    }
    layout->addWidget(new BarIconButton("minus.circle.fill", fromUTF8(row.removeHelp), BarPalette::quietInk(),
        [this, path = row.path] { changeList([&path](BarGitOptions &git) { git.remove(path); }); }));
    return trailing;
}

void BarGitSettings::changeList(const std::function<void(BarGitOptions &)> &change)
{
    // Passing `change` on by reference relies on the registry running it before updateOptions
    // returns.
    m_registry->updateOptions([&change](BarOptions &options) { change(options.git); });
}

void BarGitSettings::addRepository()
{
    // The chooser may answer after the page has gone, and the choice is then dropped.
    const QPointer<BarGitSettings> page(this);
    auto chosen = [page](const std::string &folder) {
        if (page)
            page->addFolder(folder);
    };
    if (m_services.chooseFolder)
        return m_services.chooseFolder(this, std::move(chosen));
    // Once released, the dialog belongs to its parent window.
    QFileDialog *dialog = folderChooser(window()).release();
    NestedLoops::open(dialog, this, [dialog, chosen = std::move(chosen)](int result) {
        if (result == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
            chosen(dialog->selectedFiles().constFirst().toStdString());
    });
}

std::unique_ptr<QFileDialog> BarGitSettings::folderChooser(QWidget *parent)
{
    // Without a folder Qt opens in the program's working folder, which for a program started
    // from the desktop means nothing to the user: repositories are looked for from home.
    auto dialog = std::make_unique<QFileDialog>(parent, fromUTF8(BarGitSettingsModel::chooserMessage), QDir::homePath());
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setLabelText(QFileDialog::Accept, fromUTF8(BarGitSettingsModel::chooserPrompt));
    return dialog;
}

void BarGitSettings::addFolder(const std::string &folder)
{
    // Set before asking, so that even an answer given at once replaces this note instead of being
    // overwritten by it.
    m_note = std::string(BarGitSettingsModel::lookingNote);
    rebuild();
    auto &repositories = m_services.repositories ? *m_services.repositories : RepositoriesMonitor::shared();
    // The shared registry is held strongly and the page weakly, so the answer is applied first and
    // only the display depends on the page.
    repositories.topFolder(folder, [registry = m_registry, page = QPointer<BarGitSettings>(this)](
                                       std::optional<std::string> top) {
        auto note = BarGitSettingsModel::applyTopFolder(*registry, top);
        if (!page)
            return;
        page->m_note = std::move(note);
        // Needed even if the registry's change has already rebuilt the list, since that happened
        // with the earlier note.
        page->rebuild();
    });
}

BarGitNote::BarGitNote(QWidget *parent) : BarFootnote(fromUTF8(BarGitSettingsModel::note), parent) { }

} // namespace tarnwick
