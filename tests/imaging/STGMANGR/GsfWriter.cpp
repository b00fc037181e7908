/*
 * Turns a tree of Nodes into a compound file on disk through libgsf, and fetches one stream's
 * bytes back from such a file. Write opens a sink, wraps it in a root and hands the tree to
 * WriteChildren, which recurses depth first. Closing follows the same nesting: children before
 * their storage, the root after them all. Read goes down a path storage by storage and copies out
 * the stream it ends on.
 */
#include "GsfWriter.h"

#include <gsf/gsf.h>

#include <stdexcept>

namespace gsftest {
namespace {
void WriteChildren(GsfOutfile* parent, const std::vector<Node>& children) {
  for (const Node& n : children) {
    GsfOutput* out = gsf_outfile_new_child(parent, n.name.c_str(), n.storage);
    if (!out) throw std::runtime_error("gsf child " + n.name);
    if (n.storage)
      WriteChildren(GSF_OUTFILE(out), n.children);
    else if (!n.data.empty())
      gsf_output_write(out, n.data.size(), reinterpret_cast<const guint8*>(n.data.data()));
    gsf_output_close(out);
    g_object_unref(out);
  }
}
}  // namespace

void Write(const std::string& path, const std::vector<Node>& rootChildren, unsigned sectorSize) {
  gsf_init();
  GError* err = nullptr;
  GsfOutput* sink = gsf_output_stdio_new(path.c_str(), &err);
  if (!sink) throw std::runtime_error("gsf sink " + path);
  GsfOutfile* root = gsf_outfile_msole_new_full(sink, sectorSize, 64);
  WriteChildren(root, rootChildren);
  gsf_output_close(GSF_OUTPUT(root));
  g_object_unref(root);
  g_object_unref(sink);
}

bool Read(const std::string& path, const std::string& streamPath, std::string& out) {
  gsf_init();
  GError* err = nullptr;
  GsfInput* src = gsf_input_stdio_new(path.c_str(), &err);
  if (!src) return false;
  GsfInfile* root = gsf_infile_msole_new(src, &err);
  // Dropped before the null test so that both outcomes release it; an opened root keeps its own
  // hold on the input.
  g_object_unref(src);
  if (!root) return false;
  GsfInput* in = gsf_infile_child_by_name(root, streamPath.c_str());
  // Nested names are looked up one level at a time.
  if (!in) {
    GsfInfile* at = root;
    // The walk releases `at` on each step, so it takes a second reference here and the root
    // survives until the end.
    g_object_ref(at);
    size_t from = 0;
    while (true) {
      const size_t slash = streamPath.find('/', from);
      const std::string piece =
          streamPath.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
      GsfInput* next = gsf_infile_child_by_name(at, piece.c_str());
      g_object_unref(at);
      if (!next) break;
      if (slash == std::string::npos) {
        in = next;
        break;
      }
      at = GSF_INFILE(next);
      from = slash + 1;
    }
  }
  bool ok = false;
  if (in) {
    const gsf_off_t size = gsf_input_size(in);
    out.resize(static_cast<size_t>(size));
    // An empty stream succeeds without a read and leaves `out` empty.
    ok = size == 0 ||
         gsf_input_read(in, static_cast<size_t>(size), reinterpret_cast<guint8*>(out.data())) != nullptr;
    g_object_unref(in);
  }
  g_object_unref(root);
  return ok;
}

}  // namespace gsftest
