#pragma once

#include <TarnwickBarCore/Everyday/BarWeatherEngine.h>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>

namespace tarnwick::test {

// The weather service as a test drives it: every request waits until the test answers it.
class FakeWeatherService final : public BarWeatherService
{
public:
    struct Request
    {
        BarResolvedPlace place;
        Completion completion;
        WorkItemHandle handle;
    };

    WorkItemHandle weather(const BarResolvedPlace &place, Completion completion) override
    {
        auto handle = std::make_shared<WorkItem>([] { });
        pending.push_back({ place, std::move(completion), handle });
        ++requests;
        return handle;
    }

    std::optional<BarWeatherAttribution> attribution() const override { return credit; }

    // Answers the oldest request, as the main queue would deliver it.
    void answer(std::optional<WeatherForecast> forecast)
    {
        ASSERT_FALSE(pending.empty()) << "no request is waiting";
        Request request = std::move(pending.front());
        pending.pop_front();
        if (!request.handle->isCancelled())
            request.completion(std::move(forecast));
    }

    std::deque<Request> pending;
    int requests = 0;
    std::optional<BarWeatherAttribution> credit
        = BarWeatherAttribution { "Test Weather", "https://weather.test/licence" };
};

} // namespace tarnwick::test
