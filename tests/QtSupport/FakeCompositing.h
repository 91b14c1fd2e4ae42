#pragma once

#include <TarnwickKit/Interface/WindowCompositing.h>

namespace tarnwick::test {

// A desktop whose compositor the test starts and stops; the installed one while it lives.
class FakeCompositing final : public WindowCompositing
{
public:
    explicit FakeCompositing(bool composited) : m_composited(composited) { install(this); }
    ~FakeCompositing() override { install(nullptr); }
    FakeCompositing(const FakeCompositing &) = delete;
    FakeCompositing &operator=(const FakeCompositing &) = delete;

    bool isComposited() const override { return m_composited; }
    [[nodiscard]] Subscription subscribeToChanges(std::function<void()> changed) override
    {
        return m_changed.subscribe(std::move(changed));
    }

    void setComposited(bool composited)
    {
        m_composited = composited;
        m_changed.emit();
    }

private:
    bool m_composited;
    Signal<> m_changed;
};

} // namespace tarnwick::test
