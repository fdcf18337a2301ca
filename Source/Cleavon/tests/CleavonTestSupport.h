#pragma once
// What the splitter's test programs share: its notices as values, an
// observer that keeps them, and a file of a path.
#include "Cleavon/ILCleavon.h"
#include "Pfsrc/SKObservable.h"

#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace CleavonTest {

struct Notice {
    int type, progress, code;
    bool operator==(const Notice&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Notice& n)
{
    return out << "{" << n.type << "," << n.progress << "," << n.code << "}";
}

class Recorder final : public SKObserver {
public:
    void update(SKObservable*, void* argument) override
    {
        const auto* r = dynamic_cast<const Varnis::LCleavonResult*>(static_cast<Varnis::LCommandResult*>(argument));
        if (!r) return;
        std::lock_guard<std::mutex> guard(m_lock);
        notices.push_back({r->m_type, r->m_progress, r->m_code});
        if (onNotice) onNotice(notices.back());
    }
    std::function<void(const Notice&)> onNotice;
    std::vector<Notice> notices;

private:
    std::mutex m_lock;
};

inline Varnis::LFile FileAt(const std::string& path)
{
    return Varnis::LFile(Varnis::LString(std::u16string(path.begin(), path.end()).c_str()));
}

} // namespace CleavonTest
