#pragma once

#include <QString>
#include <QtGlobal>

#include <string>
#include <vector>

namespace tarnwick::test {

// Everything Qt says while one of these lives, in order; the handler before it comes back when it
// goes, also when a failed assertion leaves the test early. One at a time.
class QtMessages
{
public:
    QtMessages() : m_previous(qInstallMessageHandler(&record)) { heard().clear(); }
    ~QtMessages() { qInstallMessageHandler(m_previous); }
    QtMessages(const QtMessages &) = delete;
    QtMessages &operator=(const QtMessages &) = delete;

    const std::vector<QString> &said() const { return heard(); }

    // Each message on a line of its own, for a failure's explanation.
    std::string text() const
    {
        std::string joined;
        for (const QString &message : heard())
            joined += message.toStdString() + '\n';
        return joined;
    }

private:
    static std::vector<QString> &heard()
    {
        static std::vector<QString> messages;
        return messages;
    }
    static void record(QtMsgType, const QMessageLogContext &, const QString &message) { heard().push_back(message); }

    QtMessageHandler m_previous;
};

} // namespace tarnwick::test
