/*
 * Hands out numeric handles for shared resources behind one mutex; each add takes the next number,
 * counting up from 1.
 */
#include "bridge/resources.h"

namespace orvell::bridge {

ResourceTable::Rid ResourceTable::add(std::shared_ptr<Resource> resource)
{
    std::lock_guard lock(m_mutex);
    Rid rid = m_next++;
    m_resources.emplace(rid, std::move(resource));
    return rid;
}

std::shared_ptr<Resource> ResourceTable::find(Rid rid) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_resources.find(rid);
    return it == m_resources.end() ? nullptr : it->second;
}

bool ResourceTable::close(Rid rid)
{
    // Declared before the lock, so if this was the resource's last reference its destructor runs
    // after the mutex is released.
    std::shared_ptr<Resource> dropped;
    std::lock_guard lock(m_mutex);
    auto it = m_resources.find(rid);
    if (it == m_resources.end())
        return false;
    dropped = std::move(it->second);
    m_resources.erase(it);
    return true;
}

std::size_t ResourceTable::size() const
{
    std::lock_guard lock(m_mutex);
    return m_resources.size();
}

} // namespace orvell::bridge
