// Process-wide state of the device link. The buffers live for the whole
// process and are aligned so that unbuffered reads can land in them directly.
#include "device.h"
#include "device_file.h"

namespace {

constexpr size_t BUFFER_ALIGNMENT = 4096;

alignas(BUFFER_ALIGNMENT) uint8_t transfer_storage[CHUNK_SIZE];
alignas(BUFFER_ALIGNMENT) uint8_t compare_storage[CHUNK_SIZE];
alignas(BUFFER_ALIGNMENT) uint8_t reply_storage[REPLY_BUFFER_SIZE];
alignas(BUFFER_ALIGNMENT) uint8_t packet_storage[PACKET_BUFFER_SIZE];

} // namespace

std::string device_root;
char device_name[DEVICE_NAME_SIZE + 1] = {};
uint8_t *const transfer_buffer = transfer_storage;
uint8_t *const compare_buffer = compare_storage;
uint8_t *const reply_buffer = reply_storage;
uint8_t *const packet_buffer = packet_storage;

std::string device_path(const char *file_name) {
    return path_in_root(device_root, file_name);
}
