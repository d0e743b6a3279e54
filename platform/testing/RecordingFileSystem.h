#pragma once
#include "platform/File.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

/*  An in-memory file system for tests that records every change in order, so a test can
    rebuild the files as a crash would have left them:
    - crashAfter (n, tornBytes): the first n recorded operations applied, the last of them (when
      it is a write) cut to tornBytes bytes, as when the power fails in the middle of a write;
    - powerLoss(): every write that was not followed by a sync of its file is lost (writes to a
      write-through file are durable at once), as SQLite's crash simulation does.
    A rebuilt state is a Snapshot, from which a new RecordingFileSystem is made to reopen the
    files. failWritesAfter, failOneWrite and failReadsAfter make writes or reads fail, for error
    paths.
    Single-threaded; header-only so any test binary can use it.  */
namespace platform::testing
{
using Bytes = std::vector<unsigned char>;
using Snapshot = std::map<std::string, Bytes>;

class RecordingFileSystem final : public FileSystem
{
public:
    RecordingFileSystem() = default;
    explicit RecordingFileSystem (const Snapshot& files)
    {
        for (const auto& [path, bytes] : files)
            names[path] = newNode (bytes);
        baseline = files;
    }

    enum class OpKind { write, truncate, sync, create, rename, remove };
    struct Op
    {
        OpKind kind;
        std::string path, path2;   // path of the file at the time (rename: from, to)
        int64_t offset = 0;        // write offset, truncate length
        Bytes bytes;               // write data
        bool writeThrough = false;
    };

    /** Every change so far, in order. */
    const std::vector<Op>& operations() const noexcept { return ops; }
    /** Number of recorded writes. */
    std::size_t writeCount() const
    {
        return std::size_t (std::count_if (ops.begin(), ops.end(), [] (const Op& o) { return o.kind == OpKind::write; }));
    }

    /** The files as they are now. */
    Snapshot files() const
    {
        Snapshot s;
        for (const auto& [path, node] : names) s[path] = node->bytes;
        return s;
    }

    /** The files after the first n operations, the nth cut to tornBytes bytes when it is a write
        (tornBytes < 0: applied whole). */
    Snapshot crashAfter (std::size_t n, int64_t tornBytes = -1) const
    {
        Snapshot s = baseline;
        for (std::size_t i = 0; i < n && i < ops.size(); ++i)
        {
            const auto& op = ops[i];
            if (op.kind == OpKind::write && i + 1 == n && tornBytes >= 0)
            {
                Op cut = op;
                cut.bytes.resize (std::size_t (std::min<int64_t> (tornBytes, int64_t (op.bytes.size()))));
                apply (s, cut);
            }
            else
            {
                apply (s, op);
            }
        }
        return s;
    }

    /** The files as a power failure now would leave them: writes since the last sync of each
        file are lost; write-through writes, creations, renames and removals are kept. */
    Snapshot powerLoss() const
    {
        Snapshot durable = baseline, current = baseline;
        for (const auto& op : ops)
        {
            apply (current, op);
            switch (op.kind)
            {
                case OpKind::write:
                case OpKind::truncate:
                    if (op.writeThrough) apply (durable, op);
                    break;
                case OpKind::sync:
                    durable[op.path] = current[op.path];
                    break;
                case OpKind::create:
                case OpKind::rename:
                case OpKind::remove:
                    apply (durable, op);
                    break;
            }
        }
        return durable;
    }

    /** Writes after the first n (counted from now) fail; -1 turns failures off. */
    void failWritesAfter (int64_t n) { writesLeft = n; failOnly = -1; }
    /** Reads after the first n (counted from now) fail; -1 turns failures off. */
    void failReadsAfter (int64_t n) { readsLeft = n; }
    /** Only the write n (0 = the next one) fails; later ones succeed again. */
    void failOneWrite (int64_t n) { failOnly = n; writesLeft = -1; }

    //==============================================================================
    std::unique_ptr<File> open (const std::string& path, OpenMode mode) override
    {
        auto it = names.find (path);
        if (it == names.end())
        {
            if (! (mode.writable && mode.create)) return nullptr;
            it = names.emplace (path, newNode ({})).first;
            ops.push_back ({ OpKind::create, path, {}, 0, {}, false });
        }
        return std::make_unique<MemFile> (*this, it->second, mode);
    }

    bool exists (const std::string& path) override { return names.count (path) != 0; }

    bool remove (const std::string& path) override
    {
        if (names.erase (path) == 0) return false;
        ops.push_back ({ OpKind::remove, path, {}, 0, {}, false });
        return true;
    }

    bool renameReplacing (const std::string& from, const std::string& to) override
    {
        auto it = names.find (from);
        if (it == names.end()) return false;
        auto node = it->second;
        names.erase (it);
        names[to] = node;
        ops.push_back ({ OpKind::rename, from, to, 0, {}, false });
        return true;
    }

private:
    struct Node { Bytes bytes; };

    static std::shared_ptr<Node> newNode (const Bytes& b) { auto n = std::make_shared<Node>(); n->bytes = b; return n; }

    std::string pathOf (const std::shared_ptr<Node>& node) const
    {
        for (const auto& [path, n] : names)
            if (n == node) return path;
        return {};   // unlinked while open: its writes reach no file
    }

    static void apply (Snapshot& s, const Op& op)
    {
        switch (op.kind)
        {
            case OpKind::write:
            {
                auto& b = s[op.path];
                const auto end = std::size_t (op.offset) + op.bytes.size();
                if (b.size() < end) b.resize (end, 0);
                std::copy (op.bytes.begin(), op.bytes.end(), b.begin() + std::ptrdiff_t (op.offset));
                break;
            }
            case OpKind::truncate: s[op.path].resize (std::size_t (op.offset), 0); break;
            case OpKind::sync: break;
            case OpKind::create: s.emplace (op.path, Bytes{}); break;
            case OpKind::rename:
            {
                auto it = s.find (op.path);
                if (it == s.end()) break;
                auto bytes = std::move (it->second);
                s.erase (it);
                s[op.path2] = std::move (bytes);
                break;
            }
            case OpKind::remove: s.erase (op.path); break;
        }
    }

    class MemFile final : public File
    {
    public:
        MemFile (RecordingFileSystem& o, std::shared_ptr<Node> n, OpenMode m) : owner (o), node (std::move (n)), mode (m) {}

        int64_t read (int64_t offset, void* buffer, std::size_t count) override
        {
            if (offset < 0 || owner.readsLeft == 0) return -1;
            if (owner.readsLeft > 0) --owner.readsLeft;
            const auto& b = node->bytes;
            if (std::size_t (offset) >= b.size()) return 0;
            const auto n = std::min (count, b.size() - std::size_t (offset));
            std::memcpy (buffer, b.data() + offset, n);
            return int64_t (n);
        }

        int64_t write (int64_t offset, const void* buffer, std::size_t count) override
        {
            if (! mode.writable || offset < 0) return -1;
            if (owner.writesLeft == 0) return -1;
            if (owner.writesLeft > 0) --owner.writesLeft;
            if (owner.failOnly >= 0 && owner.failOnly-- == 0) return -1;
            const auto* p = static_cast<const unsigned char*> (buffer);
            Op op { OpKind::write, owner.pathOf (node), {}, offset, Bytes (p, p + count), mode.writeThrough };
            auto& b = node->bytes;
            if (b.size() < std::size_t (offset) + count) b.resize (std::size_t (offset) + count, 0);
            std::memcpy (b.data() + offset, p, count);
            if (! op.path.empty()) owner.ops.push_back (std::move (op));
            return int64_t (count);
        }

        int64_t size() override { return int64_t (node->bytes.size()); }

        bool truncate (int64_t length) override
        {
            if (! mode.writable || length < 0) return false;
            node->bytes.resize (std::size_t (length), 0);
            const auto path = owner.pathOf (node);
            if (! path.empty()) owner.ops.push_back ({ OpKind::truncate, path, {}, length, {}, mode.writeThrough });
            return true;
        }

        bool sync() override
        {
            const auto path = owner.pathOf (node);
            if (! path.empty()) owner.ops.push_back ({ OpKind::sync, path, {}, 0, {}, false });
            return true;
        }

    private:
        RecordingFileSystem& owner;
        std::shared_ptr<Node> node;
        const OpenMode mode;
    };

    std::map<std::string, std::shared_ptr<Node>> names;
    Snapshot baseline;
    std::vector<Op> ops;
    int64_t writesLeft = -1;
    int64_t failOnly = -1;
    int64_t readsLeft = -1;
};
}
