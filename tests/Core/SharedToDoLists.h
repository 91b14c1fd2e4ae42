/*
 * Builds to-do items and lists for tests, each with a random id, so two made from equal titles
 * still differ.
 */
#pragma once

#include <TarnwickKit/Documents/SharedToDoList.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick::test {

inline SharedToDoItem item(std::string title, bool done = false)
{
    return { UUID::random(), std::move(title), done };
}

inline SharedToDoList listOf(std::vector<SharedToDoItem> items)
{
    return { UUID::random(), std::move(items), std::nullopt };
}

} // namespace tarnwick::test
