# A camera that already has its cloud ID.
serial = VLMCID0001
device_type = NVS-IPCAM-C1
firmware = IPC-C1 V2.2.0 build 2025-04-02 12:00:00
uuid = 564c4d43494400000000000000000001
mac = 02:56:4c:50:00:01
password = 907382
cloud_id = VLM000000777
capabilities = ptz_control,wireless_station,storage_support
