# A two-lens camera: second video channel, lens switching and stitching.
serial = VLM2L0001
device_type = NVS-IPCAM-2CHN-D8
firmware = IPC-D8 V1.4.0 build 2025-01-20 08:15:00
uuid = 564c4d324c00000000000000000001
mac = 02:56:4c:30:00:01
password = 907382
second_channel = 1
capabilities = ptz_control,ele_zoom,twolens_stitch,storage_support,audio_support
