#include <TarnwickKit/Documents/ClipboardPins.h>
#include <TarnwickKit/Documents/KeepAwake.h>
#include <TarnwickKit/Documents/QuickNote.h>
#include <TarnwickKit/Documents/RecentColours.h>
#include <TarnwickKit/Documents/SharedCountdown.h>
#include <TarnwickKit/Documents/SharedJSON.h>
#include <TarnwickKit/Documents/SharedShelf.h>
#include <TarnwickKit/Documents/SharedStopwatches.h>
#include <TarnwickKit/Documents/SharedTimers.h>
#include <TarnwickKit/Documents/SharedToDoList.h>
#include <TarnwickPlatform/Bus/DistributedNotifications.h>
#include <TarnwickPlatform/Files/AtomicFile.h>
#include <TarnwickPlatform/Files/KeptFiles.h>
#include <TarnwickPlatform/Runtime/ManualLoop.h>
#include <TarnwickPlatform/Runtime/Queue.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/resource.h>

namespace {

using namespace tarnwick;

// Write-then-read loses nothing that was read: what the store writes for a value reads back
// into a value whose own writing holds all of it, so a file the family wrote never looks like
// one the store must keep a copy of before rewriting.
template<typename Value> void writeThenRead(const SharedJSON::JSON &json)
{
    const auto value = Value::fromJSON(json);
    if (!value)
        return;
    SharedJSON::JSON written;
    value->toJSON(written);
    // A number the text held as infinite cannot be written: the store refuses that write.
    const auto text = SharedJSON::encode(written);
    if (!text)
        return;
    const auto reread = SharedJSON::parse(*text);
    if (!reread)
        std::abort();
    const auto again = Value::fromJSON(*reread);
    if (!again)
        std::abort();
    SharedJSON::JSON rewritten;
    again->toJSON(rewritten);
    if (!SharedJSON::covers(rewritten, *reread))
        std::abort();
}

// In memory where the machine has it: every write syncs its file and folder, which on a disk
// slows the run from about 100 inputs a second to 7.
std::filesystem::path scratchFolder()
{
    std::error_code error;
    if (std::filesystem::is_directory("/dev/shm", error))
        return "/dev/shm";
    return std::filesystem::temp_directory_path();
}

void removePrivateRoot();

// A private shared folder for the whole run, removed when it ends, and a notification centre
// without a bus.
std::filesystem::path privateRoot()
{
    static const std::filesystem::path root = [] {
        std::string folder = (scratchFolder() / "shared-fuzz-XXXXXX").string();
        if (!::mkdtemp(folder.data()))
            std::abort();
        SharedDocuments::setRootOverride(folder);
        SharedDocuments::setNotifications(std::make_shared<DistributedNotifications>(nullptr));
        // A write past the file-size limit then fails with EFBIG instead of ending the process.
        std::signal(SIGXFSZ, SIG_IGN);
        return std::filesystem::path(folder);
    }();
    // Registered after the path, so it runs while the path still stands.
    [[maybe_unused]] static const int removal = std::atexit(removePrivateRoot);
    return root;
}

void removePrivateRoot()
{
    std::error_code error;
    std::filesystem::remove_all(privateRoot(), error);
}

// While it lives, no file can grow past one byte, as on a full disk.
class FullDisk
{
public:
    FullDisk()
    {
        ::getrlimit(RLIMIT_FSIZE, &m_limit);
        struct rlimit full = m_limit;
        full.rlim_cur = 1;
        ::setrlimit(RLIMIT_FSIZE, &full);
    }
    ~FullDisk() { ::setrlimit(RLIMIT_FSIZE, &m_limit); }
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;

private:
    struct rlimit m_limit
    {
    };
};

// What another program does to the notes file under the running store.
void damage(const std::filesystem::path &file, std::uint8_t how)
{
    std::error_code error;
    switch (how % 3) {
    case 0:
        std::filesystem::resize_file(file, 0, error);
        break;
    case 1:
        std::filesystem::remove(file, error);
        break;
    default:
        std::filesystem::remove_all(file.parent_path(), error);
        break;
    }
}

// The store loses nothing that was read or typed while writes fail: the input is the notes file
// as found, and its bytes a run of edits, each written to a full disk or not, now and then after
// another program emptied or removed the file or its folder, with time passing for the retries
// now and then. The value shown is always what was read with every edit on top, and what the
// file holds at the end, once the document has gone, is that value.
void storeThroughFailures(std::string_view bytes)
{
    using Document = SharedDocument<SharedNotes>;
    const auto root = privateRoot();
    std::filesystem::remove_all(root / "Tarnwick");
    ManualLoop loop;
    MainLoopBinding binding(loop);
    const UUID ids[] = { UUID::fromString("A1A1A1A1-0000-4000-8000-000000000001").value(),
        UUID::fromString("A1A1A1A1-0000-4000-8000-000000000002").value() };
    AtomicFile::write(SharedDocuments::folderURL() / "notes.json", bytes);
    std::optional<Document> document(std::in_place, std::string(SharedNotes::documentName), SharedNotes {});
    SharedNotes expected = document->value();
    const Date now = ManualLoop::defaultStart;
    const std::size_t steps = std::min<std::size_t>(bytes.size(), 12);
    for (std::size_t step = 0; step < steps; ++step) {
        const auto byte = static_cast<std::uint8_t>(bytes[step]);
        const std::string text = "typed " + std::to_string(step) + std::string(byte % 7, 'x');
        const UUID id = ids[(byte >> 3) & 1];
        const auto edit = [text, id, now](SharedNotes &notes) { notes.setText(text, id, now); };
        const bool damaged = byte & 4;
        if (damaged)
            damage(document->url(), byte >> 4);
        SharedDocumentWrite written;
        {
            std::optional<FullDisk> full;
            if (byte & 1)
                full.emplace();
            // The other program's change notification.
            if (damaged)
                document->reload();
            written = document->update(edit);
            if (byte & 2)
                loop.advance(Document::longestRetry);
        }
        // A value the file held that cannot be written again is refused whole.
        if (written == SharedDocumentWrite::unencodable)
            return;
        edit(expected);
        if (!(document->value() == expected))
            std::abort();
    }
    document.reset();
    SharedJSON::JSON written;
    expected.toJSON(written);
    if (!(Document(std::string(SharedNotes::documentName), SharedNotes {}).value()
            == SharedNotes::fromJSON(written)))
        std::abort();
}

} // namespace

// The family's shared documents, which the sibling apps write, read as the store reads them, and
// the store writing through a disk that fills and empties.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    storeThroughFailures(bytes);
    // Nothing shows the files said kept here: taken, so they do not pile up over the run.
    KeptFiles::take();
    const auto json = SharedJSON::parse(bytes);
    if (!json)
        return 0;
    writeThenRead<SharedCountdowns>(*json);
    writeThenRead<SharedShelf>(*json);
    writeThenRead<SharedStopwatches>(*json);
    writeThenRead<SharedTimers>(*json);
    writeThenRead<SharedToDos>(*json);
    writeThenRead<SharedNotes>(*json);
    writeThenRead<SharedColors>(*json);
    writeThenRead<ClipboardPins>(*json);
    writeThenRead<SharedKeepAwake>(*json);
    return 0;
}
