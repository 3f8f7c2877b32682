# A camera fresh from assembly: factory mode not yet opened, own account announced, no cloud ID.
serial = VLMNEW0001
device_type = NVS-IPCAM-B3
firmware = IPC-B3 V1.0.0 build 2024-12-24 18:00:00
uuid = 564c4d4e455700000000000000000001
mac = 02:56:4c:40:00:01
user = admin
password = fresh-9431
announce_password = 1
factory_mode = 0
capabilities = storage_support
