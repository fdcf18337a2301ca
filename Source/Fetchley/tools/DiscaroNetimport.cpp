// discaro-netimport: the network import's walk from the command line, for
// tests.
//   discaro-netimport fetch OUTDIR [--timeout MS] [--select TEXT]
// searches for servers, takes the first, browses it down to its items,
// selects them (or those whose title holds TEXT; one per title and size) and
// downloads the selection. Prints "event ID PROGRESS INDEX COUNT CODE" for
// every event, "server KIND VERSION TITLE" for the server taken, then
// "file TITLE BYTES" for each downloaded item copied to OUTDIR. Exit 0 after
// event 72; 1 set-up failed, 2 usage, 3 no server, 5 browse failed,
// 6 download refused, failed or cancelled.
#include "Fetchley/testing/ImportWalk.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include "Base/ProgramUsage.h"
#include "Com/Object.h"

using namespace Varnis;
using FetchleyTesting::Narrow;

namespace {

constexpr char kUsage[] = "usage: discaro-netimport fetch OUTDIR [--timeout MS] [--select TEXT]\n";

int Usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

// A file name from a title: path separators and control characters go.
std::string FileName(const std::string& title)
{
    std::string name;
    for (char c : title) name.push_back(c == '/' || static_cast<unsigned char>(c) < 0x20 ? '_' : c);
    if (name.empty() || name == "." || name == "..") name = "item";
    return name;
}

int Walk(ILLumoraClientManager* manager, FetchleyTesting::Events& events, const std::string& out, int timeout,
         const std::string& text)
{
    FetchleyTesting::ImportWalk walk(manager, &events);
    if (const int status = manager->SearchServers(timeout); status != 0) {
        std::fprintf(stderr, "search refused %d\n", status);
        return 1;
    }
    if (walk.WaitFor({11, 14}, nullptr, timeout / 1000 + 30) != 11) return 3;
    const Discaro::Com::Ptr<ILLumoraServer> copy(manager->GetServerByIndex(0));
    std::printf("server %d %d %s\n", copy->GetServerKind(), copy->GetProtocolVersion(),
                Narrow(copy->GetTitle()).c_str());
    std::fflush(stdout);
    // Every server is walked: the editing program's refusals (kind 2, and
    // the maker's first generation) are its screen's, not the client's.
    int rc = walk.BrowseAll(copy.Get()) ? 0 : 5;
    if (rc == 0) {
        const auto& chosen = walk.Select(copy.Get(), text);
        if (copy->DownloadSelected() != 0 || walk.WaitFor({72, 73, 74}, nullptr, 600) != 72) rc = 6;
        for (ILLumoraItem* item : chosen) {
            int index = 0;
            LFile* file = rc == 0 ? item->GetDownloadedFile(&index) : nullptr;
            if (!file) continue;
            const std::string title = Narrow(item->GetTitle());
            const std::filesystem::path target = std::filesystem::path(out) / FileName(title);
            std::error_code error;
            std::filesystem::copy_file(Narrow(file->GetPathName()), target,
                                       std::filesystem::copy_options::overwrite_existing, error);
            const auto bytes = error ? -1LL : static_cast<long long>(std::filesystem::file_size(target, error));
            std::printf("file %s %lld\n", title.c_str(), bytes);
            delete file;
        }
        std::fflush(stdout);
    }
    return rc;
}

} // namespace

int main(int argc, char** argv)
{
    if (Discaro::ProgramUsage::AskedForHelp(argc, argv)) return Discaro::ProgramUsage::Help(kUsage);
    if (argc < 3 || std::strcmp(argv[1], "fetch") != 0) return Usage();
    int timeout = 10000;
    std::string text;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--timeout") == 0 && i + 1 < argc) timeout = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--select") == 0 && i + 1 < argc) text = argv[++i];
        else return Usage();
    }
    const Discaro::Com::Ptr<ILLumoraClientManager> manager(CreateLumoraClientManager());
    if (!manager) {
        std::fprintf(stderr, "binding failed\n");
        return 1;
    }
    FetchleyTesting::Events events(true);
    manager->AddObserver(&events);
    return Walk(manager.Get(), events, argv[2], timeout, text);
}
