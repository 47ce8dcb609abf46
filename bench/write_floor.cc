// write_floor size file          writes a new file beside `file` and renames
//                                it over `file`
// write_floor --new size file    writes `file`, which must not exist yet
//
// Writes `size` zero bytes in 1 MiB writes and closes the file, checking
// every call: the least a program pays to put that many bytes in a file,
// replacing one safely (a new file renamed over the old, so that a reader
// sees the old file or the new one, never half of one) or writing one
// where none was. The benchmark's floors.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  const bool fresh = argc == 4 && std::strcmp(argv[1], "--new") == 0;
  if (argc != 3 && !fresh) {
    std::puts("usage : write_floor [--new] size file");
    return 1;
  }
  const unsigned long long size = std::strtoull(argv[fresh ? 2 : 1], nullptr, 0);
  const std::string target = argv[fresh ? 3 : 2];
  const std::string path = fresh ? target : target + ".floor-partial";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (fd < 0) {
    std::perror(path.c_str());
    return 1;
  }
  const std::vector<char> block(1 << 20);
  for (unsigned long long done = 0; done < size;) {
    const unsigned long long left = size - done;
    const size_t n = left < block.size() ? left : block.size();
    const ssize_t written = write(fd, block.data(), n);
    if (written <= 0) {
      std::perror(path.c_str());
      return 1;
    }
    done += static_cast<unsigned long long>(written);
  }
  if (close(fd) != 0) {
    std::perror(path.c_str());
    return 1;
  }
  if (!fresh && std::rename(path.c_str(), target.c_str()) != 0) {
    std::perror(target.c_str());
    return 1;
  }
  return 0;
}
