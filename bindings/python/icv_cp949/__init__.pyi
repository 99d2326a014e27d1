from typing import List

HEX: str
MODULE_DIR: str

def codec_names() -> List[str]: ...
def set_max_threads(count: int) -> int: ...
