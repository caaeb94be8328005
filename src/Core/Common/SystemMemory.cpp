#include "Core/Common/SystemMemory.h"

#include <unistd.h>

namespace Tavrin3 {

double physical_memory_bytes()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page_size <= 0)
        return 0.0;
    return static_cast<double>(pages) * static_cast<double>(page_size);
}

MemoryRefusal::MemoryRefusal(const std::string& text) : text_(std::make_shared<const std::string>(text))
{
}

const char* MemoryRefusal::what() const noexcept
{
    return text_->c_str();
}

} // namespace Tavrin3
