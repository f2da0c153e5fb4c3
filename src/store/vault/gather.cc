#include "store/vault/gather.h"

#include "store/files/files.h"

namespace tresoria {

// A first form: each name given stands for itself.
Gathered GatherNames(const StoreContext& ctx, const std::vector<std::string>& given,
                     const std::vector<std::string>& notLocal) {
  Gathered gathered;
  for (const std::string& typed : given) {
    const std::string name = ctx.env->AbsoluteName(typed);
    FileInfo info;
    if (!ctx.env->Stat(name, &info, /*follow=*/true)) {
      gathered.refused.push_back({typed, "File Does Not Exist!"});
      continue;
    }
    gathered.toAdd.push_back({name, info.size});
    gathered.toAddBytes += info.size;
  }
  for (const std::string& what : notLocal) gathered.refused.push_back({what, "Not a local file."});
  return gathered;
}

}  // namespace tresoria
