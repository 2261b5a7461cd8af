// What every system's destinations share: the order of the checks.
#include "destination.h"

#include "device_file.h"

namespace {

// A folder or a special file at path is no file to write.
DestinationProblem kind_problem(const std::string &path, bool follow_links) {
    switch (file_kind(path.c_str(), follow_links)) {
    case FileKind::Directory:
        return DestinationProblem::Folder;
    case FileKind::Other:
        return DestinationProblem::NotRegular;
    case FileKind::Missing:
    case FileKind::Regular:
    case FileKind::Link:
        break;
    }
    return DestinationProblem::None;
}

} // namespace

DestinationCheck check_destination(const std::string &path) {
    DestinationCheck check;
    // The name as given, links followed: "/dev/stdout" on a pipe is a pipe.
    check.problem = kind_problem(path, true);
    if (check.problem != DestinationProblem::None) {
        check.at = path;
        return check;
    }
    check.resolved = resolve_links(path);
    if (check.resolved.empty()) {
        check.problem = DestinationProblem::Unresolvable;
        return check;
    }
    // The ".partial" name itself is never followed: whatever stands there is
    // replaced by a new file, unless it is a folder or a special file.
    const std::string partial = check.resolved + ".partial";
    check.problem = kind_problem(check.resolved, true);
    check.at = check.resolved;
    if (check.problem == DestinationProblem::None) {
        check.problem = kind_problem(partial, false);
        check.at = partial;
    }
    if (check.problem != DestinationProblem::None)
        return check;
    check.at.clear();
    if (is_standard_stream(check.resolved))
        check.problem = DestinationProblem::StandardStream;
    else if (is_read_only(check.resolved))
        check.problem = DestinationProblem::ReadOnly;
    return check;
}
