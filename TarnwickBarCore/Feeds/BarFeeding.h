#pragma once

#include <TarnwickBarCore/Everyday/BarEverydayOptions.h>
#include <TarnwickBarCore/Everyday/BarEverydayState.h>
#include <TarnwickBarCore/Feeds/BarDeveloperState.h>
#include <TarnwickBarCore/Feeds/BarFamilyState.h>
#include <TarnwickBarCore/Settings/BarModuleCatalogue.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace tarnwick {

// What the controller asks of each feed. Every feed keeps only its own modules of a wanted set
// and is idempotent: the same arguments change nothing.
class BarFamilyFeeding
{
public:
    virtual ~BarFamilyFeeding() = default;
    virtual void setWanted(const std::set<BarModuleID> &wanted) = 0;
    virtual void stop() = 0;
    virtual BarFamilyState state() const = 0;
};

class BarEverydayFeeding
{
public:
    using SaveOptions = std::function<void(const BarEverydayOptions &)>;

    virtual ~BarEverydayFeeding() = default;
    virtual void setWanted(const std::set<BarModuleID> &wanted, const BarEverydayOptions &options) = 0;
    // How the hub stores options its engines change.
    virtual void setSaveOptions(SaveOptions save) = 0;
    virtual void stop() = 0;
    virtual BarEverydayState state() const = 0;
};

class BarAIUsageFeeding
{
public:
    virtual ~BarAIUsageFeeding() = default;
    virtual void setWanted(bool wanted) = 0;
    virtual AIUsageSnapshot snapshot() const = 0;
};

class BarGitFeeding
{
public:
    virtual ~BarGitFeeding() = default;
    virtual void setWanted(bool wanted, const std::vector<std::string> &paths) = 0;
    virtual void refreshStale() = 0;
    virtual void stop() = 0;
    virtual std::vector<BarGitRepository> repositories() const = 0;
};

} // namespace tarnwick
