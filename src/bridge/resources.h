#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace orvell::bridge {

// A long-lived object handed to the page as a numeric handle ("rid").
class Resource {
public:
    virtual ~Resource() = default;
};

class ResourceTable {
public:
    using Rid = std::uint32_t;

    Rid add(std::shared_ptr<Resource> resource);

    template <typename T> std::shared_ptr<T> get(Rid rid) const
    {
        return std::dynamic_pointer_cast<T>(find(rid));
    }

    std::shared_ptr<Resource> find(Rid rid) const;

    // Drops the table's reference; false when the handle is unknown (never issued or closed).
    bool close(Rid rid);
    std::size_t size() const;

private:
    mutable std::mutex m_mutex;
    Rid m_next = 1;
    std::map<Rid, std::shared_ptr<Resource>> m_resources;
};

} // namespace orvell::bridge
